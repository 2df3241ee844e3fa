// SPDX-License-Identifier: GPL-3.0-or-later
// Build-time helper: renders the SVG program icon into a square PNG of the given size for the
// hicolor icon theme.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "Usage: zarmo-render-icon SVG SIZE PNG\n");
    return 2;
  }
  const int size = atoi(argv[2]);
  QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
  if (!renderer.isValid() || size < 8 || size > 1024) {
    fprintf(stderr, "zarmo-render-icon: cannot render %s at %s\n", argv[1], argv[2]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    fprintf(stderr, "zarmo-render-icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
