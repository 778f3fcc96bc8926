// The program's icons and image strips, loaded from its resources by number.
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

// Registers the compiled-in resources; later calls do nothing.
void InitResources();

// ":/icons/<id>.svg" (registers the resources first, so the path can be opened).
QString IconPath(int id);

// The icon resource id drawn at size; a null image when it cannot be loaded.
QImage LoadIconImage(int id, const QSize& size);

// The images of a strip resource (cells of cell x cell pixels side by side); empty when the
// resource cannot be loaded or its width is not a whole number of cells.
QList<QIcon> LoadImageStrip(int id, int cell);
