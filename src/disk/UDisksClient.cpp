// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/UDisksClient.h"

#include "app/RunLog.h"
#include "disk/SectorIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

// Talks to the UDisks2 service over the system D-Bus: it tests whether the service runs, lists
// block devices, opens a device and hands back a descriptor, and has a partition table read again.
// These calls share one connection behind one mutex, which is taken before Connection and held
// until the replies are read and released. Opening and rescanning go through BlockCall, which
// turns the device node into the service's object and prepares the message; the caller then checks
// Ready, appends the arguments and sends. Listing takes the whole object tree in one reply and
// joins blocks to drives afterwards. Results travel as r, a negative errno value on failure, which
// makes the later steps fall through.
constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
// A service that does not answer within this time is taken as missing.
constexpr uint64_t kCallTimeoutUsec = 20ull * 1000 * 1000;
// A call that may wait for the user's password waits as long as a person may take.
constexpr uint64_t kAskTimeoutUsec = 15ull * 60 * 1000 * 1000;

// One connection for the process, so that polkit sees one caller: a password given once is kept
// for the next opens (auth_admin_keep). sd-bus connections are not for several threads at once.
struct SharedBus {
  std::mutex mutex;
  sd_bus* bus = nullptr;
  // The process that opened bus. A forked child inherits the pointer but has another pid, which is
  // how Connection notices.
  pid_t pid = 0;
};

SharedBus& TheBus() {
  static SharedBus shared;
  return shared;
}

// The open connection (made on first use, and again after a fork or a lost bus); nullptr with
// *r set when there is no system bus. The caller holds the mutex.
sd_bus* Connection(SharedBus& shared, int* r) {
  // A connection is kept only while it belongs to this process and is still open; otherwise it is
  // replaced below.
  if (shared.bus && (shared.pid != getpid() || sd_bus_is_open(shared.bus) <= 0)) {
    // Only the process that opened the connection may close it. A forked child just forgets the
    // pointer, because the socket behind it is shared with the parent.
    if (shared.pid == getpid()) sd_bus_flush_close_unref(shared.bus);
    shared.bus = nullptr;
  }
  if (!shared.bus) {
    *r = sd_bus_open_system(&shared.bus);
    if (*r < 0) {
      shared.bus = nullptr;
      return nullptr;
    }
    shared.pid = getpid();
  }
  *r = 0;
  return shared.bus;
}

// Releases its reference when the scope ends, on early returns too. A message that was never
// created stays null, which the unref call accepts.
struct Message {
  sd_bus_message* m = nullptr;
  ~Message() { sd_bus_message_unref(m); }
};

struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&e); }
  // Prefers the text the service sent. Without one it describes r, taken as an errno value of
  // either sign, so -5 and 5 give the same text.
  std::string Text(int r) const {
    if (sd_bus_error_is_set(&e) && e.message) return e.message;
    return strerror(r < 0 ? -r : r);
  }
};

// Tells a missing service from one that answered with a failure. The bus reports absence by error
// name, while connection trouble shows only in r, so both are checked.
bool IsNoService(const Error& error, int r) {
  return sd_bus_error_has_name(&error.e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
         sd_bus_error_has_name(&error.e, SD_BUS_ERROR_NAME_HAS_NO_OWNER) || r == -ENOENT || r == -ECONNREFUSED ||
         r == -ENOTCONN;
}

// Reads a variant holding a byte string (a device path), without its trailing NUL.
int ReadBytes(sd_bus_message* m, std::string* out) {
  int r = sd_bus_message_enter_container(m, 'v', "ay");
  if (r < 0) return r;
  const void* data = nullptr;
  size_t size = 0;
  r = sd_bus_message_read_array(m, 'y', &data, &size);
  if (r < 0) return r;
  // The array data belongs to the message, so it is copied out before the message goes away. The
  // nine bytes of "/dev/sda" and its NUL become a string of eight.
  out->assign(static_cast<const char*>(data), size);
  while (!out->empty() && out->back() == '\0') out->pop_back();
  return sd_bus_message_exit_container(m);
}

// The variant must hold exactly the given type, "s" for text or "o" for an object path. On failure
// out keeps its old value.
int ReadString(sd_bus_message* m, const char* type, std::string* out) {
  const char* s = nullptr;
  int r = sd_bus_message_read(m, "v", type, &s);
  if (r >= 0) *out = s ? s : "";
  return r;
}

int ReadBool(sd_bus_message* m, bool* out) {
  // sd-bus stores a D-Bus boolean as an int. Passing the bool's own address would let it write
  // past that one byte.
  int b = 0;
  int r = sd_bus_message_read(m, "v", "b", &b);
  if (r >= 0) *out = b != 0;
  return r;
}

// Walks a{sv}, handing each key to read, which reads its variant or returns 0 to have it skipped.
template <typename F>
int ForEachProperty(sd_bus_message* m, F&& read) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    // A negative result from read ends the walk, 0 means the variant is still unread, and a
    // positive one means it was consumed.
    r = read(std::string(key));
    // The variant has to be consumed before the entry is left, as sd-bus refuses to exit a
    // container that still has unread content.
    if (r == 0) r = sd_bus_message_skip(m, "v");
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

struct DriveFacts {
  std::string vendor, model, serial, connectionBus;
  bool removable = false;
};

// One object's interfaces: a block device's (with its partition table, partition and loop parts) or a drive's.
int ReadObject(sd_bus_message* m, UDisksBlock* block, bool* isBlock, std::string* drivePath, DriveFacts* drive,
               bool* isDrive) {
  // Fills block or drive according to the interfaces present, and sets isBlock or isDrive so that
  // the caller knows which one counts. Each interface's properties must be read or skipped in
  // full, or leaving its entry below fails.
  int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
    const char* name = nullptr;
    if ((r = sd_bus_message_read(m, "s", &name)) < 0) return r;
    const std::string interface = name;
    if (interface == "org.freedesktop.UDisks2.Block") {
      *isBlock = true;
      r = ForEachProperty(m, [&](const std::string& key) -> int {
        // The helpers' results are mapped to 1 or -EBADMSG, so that a success can never reach
        // ForEachProperty as 0 and make it skip a variant already read.
        if (key == "Device") return ReadBytes(m, &block->device) < 0 ? -EBADMSG : 1;
        if (key == "Drive") return ReadString(m, "o", drivePath) < 0 ? -EBADMSG : 1;
        if (key == "Size") return sd_bus_message_read(m, "v", "t", &block->sizeBytes) < 0 ? -EBADMSG : 1;
        if (key == "ReadOnly") return ReadBool(m, &block->readOnly) < 0 ? -EBADMSG : 1;
        if (key == "HintSystem") return ReadBool(m, &block->system) < 0 ? -EBADMSG : 1;
        if (key == "HintIgnore") return ReadBool(m, &block->ignore) < 0 ? -EBADMSG : 1;
        if (key == "IdUsage") return ReadString(m, "s", &block->usage) < 0 ? -EBADMSG : 1;
        if (key == "IdType") return ReadString(m, "s", &block->type) < 0 ? -EBADMSG : 1;
        return 0;
      });
    } else if (interface == "org.freedesktop.UDisks2.PartitionTable") {
      r = ForEachProperty(m, [&](const std::string& key) -> int {
        if (key == "Type") return ReadString(m, "s", &block->partitionTable) < 0 ? -EBADMSG : 1;
        return 0;
      });
    } else if (interface == "org.freedesktop.UDisks2.Partition") {
      // The presence of this interface is the whole answer, so its properties are passed over
      // unread.
      block->partition = true;
      r = sd_bus_message_skip(m, "a{sv}");
    } else if (interface == "org.freedesktop.UDisks2.Loop") {
      r = ForEachProperty(m, [&](const std::string& key) -> int {
        if (key == "BackingFile") return ReadBytes(m, &block->backingFile) < 0 ? -EBADMSG : 1;
        return 0;
      });
    } else if (interface == "org.freedesktop.UDisks2.Drive") {
      *isDrive = true;
      r = ForEachProperty(m, [&](const std::string& key) -> int {
        if (key == "Vendor") return ReadString(m, "s", &drive->vendor) < 0 ? -EBADMSG : 1;
        if (key == "Model") return ReadString(m, "s", &drive->model) < 0 ? -EBADMSG : 1;
        if (key == "Serial") return ReadString(m, "s", &drive->serial) < 0 ? -EBADMSG : 1;
        if (key == "ConnectionBus") return ReadString(m, "s", &drive->connectionBus) < 0 ? -EBADMSG : 1;
        if (key == "Removable") return ReadBool(m, &drive->removable) < 0 ? -EBADMSG : 1;
        return 0;
      });
    } else {
      r = sd_bus_message_skip(m, "a{sv}");
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// The errno value a failed open's text names ("Error opening device /dev/sdb: Device or resource busy").
int ErrnoOfMessage(const std::string& message) {
  // The first match wins, so the order matters: the text for ENXIO, "No such device or address",
  // contains the one for ENODEV, "No such device", and must be tried before it. A text that
  // matches none gives EIO.
  for (int e : {EBUSY, EINVAL, ENOENT, ENXIO, ENODEV, EROFS, ENOMEDIUM, EACCES, EPERM, EIO})
    if (message.find(strerror(e)) != std::string::npos) return e;
  return EIO;
}

// The object of a device node, asked of the service; "" when it has none.
std::string ResolveDevice(sd_bus* bus, const std::string& device, Error* error, int* r) {
  Message call, reply;
  *r = sd_bus_message_new_method_call(bus, &call.m, kService, kManagerPath, "org.freedesktop.UDisks2.Manager",
                                      "ResolveDevice");
  // With auto start off, the bus answers for a service that is not running with an error, which
  // IsNoService recognises, instead of launching it.
  if (*r >= 0) *r = sd_bus_message_set_auto_start(call.m, 0);
  // The first dictionary has one entry, path, holding the device node; the second, the options, is
  // empty.
  if (*r >= 0) *r = sd_bus_message_append(call.m, "a{sv}a{sv}", 1, "path", "s", device.c_str(), 0);
  if (*r >= 0) *r = sd_bus_call(bus, call.m, kCallTimeoutUsec, &error->e, &reply.m);
  if (*r < 0) return "";
  std::string path;
  if ((*r = sd_bus_message_enter_container(reply.m, 'a', "o")) < 0) return "";
  const char* object = nullptr;
  // The reply is an array of object paths, of which the first is taken. An empty array reads as 0
  // and leaves path empty, which is not an error.
  if ((*r = sd_bus_message_read(reply.m, "o", &object)) > 0 && object) path = object;
  if (*r >= 0) *r = 0;
  return path;
}

// A call of method on the service's block object for device, without bus activation. r < 0 when
// the bus failed; *known false (r 0) when the service has no object for the device.
int NewBlockCall(sd_bus* bus, const std::string& device, const char* method, Message* call, Error* error,
                 bool* known) {
  int r = 0;
  // An empty path comes from a failed call as well as from an unknown device, so known means
  // something only when r is not negative.
  const std::string object = ResolveDevice(bus, device, error, &r);
  *known = !object.empty();
  if (r < 0 || !*known) return r;
  r = sd_bus_message_new_method_call(bus, &call->m, kService, object.c_str(), "org.freedesktop.UDisks2.Block", method);
  if (r >= 0) r = sd_bus_message_set_auto_start(call->m, 0);
  return r;
}

// A method call on a device's block object over the shared connection, which it holds for its life.
struct BlockCall {
  // The lock is the first member, so it is held before the body touches the connection. The mutex
  // is not recursive: a thread that has a live BlockCall must not make another or call the listing
  // functions, or it would wait for itself.
  BlockCall(const std::string& device, const char* method) : lock(TheBus().mutex) {
    bus = Connection(TheBus(), &r);
    if (bus) r = NewBlockCall(bus, device, method, &call, &error, &known);
  }
  // Must be true before call is appended to or sent; otherwise there is no usable message in it.
  bool Ready() const { return bus && r >= 0 && known; }
  std::lock_guard<std::mutex> lock;
  sd_bus* bus = nullptr;
  int r = 0;
  bool known = true;  // the service has an object for the device
  Error error;
  // Members are destroyed in reverse order, so the messages and the error are released while the
  // lock is still held.
  Message call, reply;
};

}  // namespace

bool UDisksAvailable() {
  SharedBus& shared = TheBus();
  std::lock_guard<std::mutex> lock(shared.mutex);
  int r = 0;
  sd_bus* bus = Connection(shared, &r);
  if (!bus) return false;
  Message reply;
  Error error;
  // The question goes to the bus daemon itself, not to the service, so asking does not start it.
  r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", &error.e, &reply.m, "s", kService);
  int has = 0;
  if (r >= 0) r = sd_bus_message_read(reply.m, "b", &has);
  return r >= 0 && has;
}

bool ListUDisksBlocks(std::vector<UDisksBlock>* blocks) {
  blocks->clear();
  SharedBus& shared = TheBus();
  std::lock_guard<std::mutex> lock(shared.mutex);
  int r = 0;
  sd_bus* bus = Connection(shared, &r);
  Error error;
  Message call, reply;
  if (bus) r = sd_bus_message_new_method_call(bus, &call.m, kService, "/org/freedesktop/UDisks2",
                                              "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
  if (r >= 0 && bus) r = sd_bus_message_set_auto_start(call.m, 0);
  if (r >= 0 && bus) r = sd_bus_call(bus, call.m, kCallTimeoutUsec, &error.e, &reply.m);
  // Without a bus, r still holds the reason from Connection, so one log line serves both cases.
  if (!bus || r < 0) {
    LogPrintf("The disk service cannot list the disks: %s\n", error.Text(r).c_str());
    return false;
  }
  std::map<std::string, DriveFacts> drives;
  // Blocks are paired with drives only after the whole reply is read, because a block may come
  // before its drive in it.
  std::vector<std::pair<UDisksBlock, std::string>> found;  // each block with its drive's object
  r = sd_bus_message_enter_container(reply.m, 'a', "{oa{sa{sv}}}");
  // Entering returns 1 for each object and 0 at the end of the array. The breaks below leave r
  // negative, which the check after the loop reports.
  while (r >= 0 && (r = sd_bus_message_enter_container(reply.m, 'e', "oa{sa{sv}}")) > 0) {
    const char* object = nullptr;
    if ((r = sd_bus_message_read(reply.m, "o", &object)) < 0) break;
    UDisksBlock block;
    block.objectPath = object;
    DriveFacts drive;
    std::string drivePath;
    bool isBlock = false, isDrive = false;
    if ((r = ReadObject(reply.m, &block, &isBlock, &drivePath, &drive, &isDrive)) < 0) break;
    if (isBlock) found.push_back({block, drivePath});
    if (isDrive) drives[object] = drive;
    r = sd_bus_message_exit_container(reply.m);
  }
  // Nothing has been added to blocks yet, so a reply that breaks off midway gives an empty list,
  // not a partial one.
  if (r < 0) {
    LogPrintf("The disk service's list of disks could not be read: %s\n", strerror(-r));
    return false;
  }
  for (auto& [block, drivePath] : found) {
    auto drive = drives.find(drivePath);
    // A block whose drive path matches no drive object is still listed, with its drive fields left
    // as they were.
    if (drive != drives.end()) {
      block.vendor = drive->second.vendor;
      block.model = drive->second.model;
      block.serial = drive->second.serial;
      block.connectionBus = drive->second.connectionBus;
      block.removable = drive->second.removable;
    }
    blocks->push_back(std::move(block));
  }
  // The order is that of plain string comparison, so a path ending in sda10 comes before one
  // ending in sda2.
  std::sort(blocks->begin(), blocks->end(),
            [](const UDisksBlock& a, const UDisksBlock& b) { return a.objectPath < b.objectPath; });
  return true;
}

UDisksOpenResult UDisksOpenDevice(const std::string& device, unsigned access, int flags, bool ask) {
  UDisksOpenResult result;
  // Both access bits give "rw" and write alone gives "w"; anything without the write bit gives
  // "r".
  const char* mode = (access & AccessWrite) ? ((access & AccessRead) ? "rw" : "w") : "r";
  BlockCall c(device, "OpenDevice");
  // The sign of r is tested as well, because known is also false after a failed lookup, which
  // belongs to the error handling below.
  if (c.bus && c.r >= 0 && !c.known) {
    result.error = ENODEV;
    result.message = "the disk service does not know " + device;
    LogPrintf("Open %s through the disk service: %s\n", device.c_str(), result.message.c_str());
    return result;
  }
  int r = c.r;
  // The message flag and the auth.no_user_interaction option are set from the same ask, as
  // opposites, so that they agree on whether the user may be prompted.
  if (c.Ready()) r = sd_bus_message_set_allow_interactive_authorization(c.call.m, ask ? 1 : 0);
  if (c.Ready() && r >= 0)
    r = sd_bus_message_append(c.call.m, "sa{sv}", mode, 2, "flags", "i", flags, "auth.no_user_interaction", "b",
                              ask ? 0 : 1);
  if (c.Ready() && r >= 0) {
    LogPrintf("Opening %s (%s%s%s) through the disk service\n", device.c_str(), mode,
              (flags & O_EXCL) ? ", exclusive" : "", (flags & O_DIRECT) ? ", direct" : "");
    // The shared connection stays locked during this call, so with ask set other users of it may
    // wait as long as the password prompt does.
    r = sd_bus_call(c.bus, c.call.m, ask ? kAskTimeoutUsec : kCallTimeoutUsec, &c.error.e, &c.reply.m);
  }
  int fd = -1;
  if (c.Ready() && r >= 0) r = sd_bus_message_read(c.reply.m, "h", &fd);
  if (c.Ready() && r >= 0) {
    // The reply owns its descriptor; ours is a copy.
    result.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (result.fd >= 0) {
      result.answer = UDisksAnswer::Opened;
      return result;
    }
    // A failed copy joins the error path below as if the call had failed, with its text taken from
    // errno.
    r = -errno;
  }
  const Error& error = c.error;
  result.message = error.Text(r);
  // This comes first because without a bus there is no error name for the later branches to
  // compare.
  if (!c.bus || IsNoService(error, r)) {
    result.answer = UDisksAnswer::NoService;
    result.error = EACCES;
  } else if (sd_bus_error_has_name(&error.e, "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain")) {
    result.answer = UDisksAnswer::NeedsPassword;
    result.error = EACCES;
  } else if (sd_bus_error_has_name(&error.e, "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")) {
    result.answer = UDisksAnswer::PasswordNotGiven;
    result.error = EACCES;
  } else if (sd_bus_error_has_name(&error.e, "org.freedesktop.UDisks2.Error.NotAuthorized")) {
    result.answer = UDisksAnswer::Refused;
    result.error = EACCES;
  } else {
    result.answer = UDisksAnswer::Failed;
    // A timeout is known from r itself; for other failures the errno value has to be found in the
    // service's message.
    result.error = r == -ETIMEDOUT ? ETIMEDOUT : ErrnoOfMessage(result.message);
  }
  LogPrintf("The disk service did not open %s: %s\n", device.c_str(), result.message.c_str());
  return result;
}

bool UDisksRescan(const std::string& device) {
  BlockCall c(device, "Rescan");
  int r = c.r;
  // The service is told not to prompt, so a rescan that would need a password fails and returns
  // false.
  if (c.Ready()) r = sd_bus_message_append(c.call.m, "a{sv}", 1, "auth.no_user_interaction", "b", 1);
  if (c.Ready() && r >= 0) r = sd_bus_call(c.bus, c.call.m, kCallTimeoutUsec, &c.error.e, &c.reply.m);
  if (!c.Ready() || r < 0) {
    LogPrintf("The disk service did not re-read the partition table of %s: %s\n", device.c_str(),
              c.bus && r >= 0 ? "it does not know the disk" : c.error.Text(r).c_str());
    return false;
  }
  LogPrintf("The disk service re-read the partition table of %s\n", device.c_str());
  return true;
}
