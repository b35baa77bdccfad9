#include "app/ui/QRCodeImage.h"

#include <qrencode.h>

#include <QPainter>
#include <memory>

namespace crvn {

namespace {
constexpr int kQuietZoneModules = 4;
}  // namespace

QImage QRCodeImage::imageForText(const QString& text, int moduleSize) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty() || moduleSize <= 0) return {};
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M),
                                                  QRcode_free);
  if (!code) return {};
  const int modules = code->width;
  const int side = (modules + 2 * kQuietZoneModules) * moduleSize;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // The low bit of each module is its colour: 1 is dark.
      if (code->data[y * modules + x] & 1)
        painter.fillRect((x + kQuietZoneModules) * moduleSize, (y + kQuietZoneModules) * moduleSize,
                         moduleSize, moduleSize, Qt::black);
    }
  }
  return image;
}

}  // namespace crvn
