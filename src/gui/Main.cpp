// The window program: start-up of the Qt application.
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--version") || !strcmp(argv[i], "-V")) {
      printf("zarmo %s\n", ZARMO_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zarmo");
  QApplication::setWindowIcon(QIcon(":/icons/zarmo.svg"));
  return 0;
}
