/*
 * Builds resource paths for numbered icons and loads them, registering the compiled-in resources
 * before any path is opened.
 */
#include "look/icons.h"

#include "resources/command_ids.h"

#include <QImageReader>
#include <QPixmap>

static void InitRavelinQrc() {
    Q_INIT_RESOURCE(ravelin);
}

void InitResources() {
    // A function-local static is initialised once, so the registration runs on the first call
    // only.
    static const bool done = (InitRavelinQrc(), true);
    (void)done;
}

QString IconPath(int id) {
    InitResources();
    return QString(kIconPathFormat).arg(id);
}

QImage LoadIconImage(int id, const QSize& size) {
    QImageReader reader(IconPath(id));
    if (!reader.canRead()) {
        return {};
    }
    reader.setScaledSize(size);
    return reader.read();
}

QList<QIcon> LoadImageStrip(int id, int cell) {
    QImageReader reader(IconPath(id));
    const QSize natural = reader.size();
    // Example: a 64×16 strip with cell 16 gives four icons; a 60×16 or 64×32 strip gives none.
    if (!reader.canRead() || cell <= 0 || !natural.isValid() || natural.width() % cell != 0 ||
        natural.height() != cell) {
        return {};
    }
    const QImage strip = reader.read();
    if (strip.isNull()) {
        return {};
    }
    QList<QIcon> icons;
    for (int x = 0; x + cell <= strip.width(); x += cell) {
        icons.append(QIcon(QPixmap::fromImage(strip.copy(x, 0, cell, cell))));
    }
    return icons;
}
