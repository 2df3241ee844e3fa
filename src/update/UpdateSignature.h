// SPDX-License-Identifier: GPL-3.0-or-later
// Ed25519 detached signatures of downloaded updates (libsodium crypto_sign_detached format: the 64-byte
// signature of the whole file). The project's public key is built in; a setting may add test keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using UpdatePublicKey = std::array<uint8_t, 32>;

// The key the project's releases are signed with.
UpdatePublicKey BuiltInUpdateKey();
// Keys from a text of 64-digit hex keys separated by spaces, commas or semicolons; parts that are not a
// key are logged and left out.
std::vector<UpdatePublicKey> ParseUpdateKeys(const std::string& text);
// The hex text of a key (for settings and tests).
std::string UpdateKeyHex(const UpdatePublicKey& key);

// True when signature is a valid signature of the file's whole content by one of the keys. The reason
// of a failure is logged.
bool VerifyUpdateFile(const std::string& path, const std::string& signature, const std::vector<UpdatePublicKey>& keys);
