#include "PaneDocument.h"

#include <QImage>

QVariant PaneDocument::loadResource(int type, const QUrl &)
{
    // For a picture the document gets no answer from, Qt's image handler opens
    // the named file itself: a blank pixel is an answer.
    if (type == ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return {};
}
