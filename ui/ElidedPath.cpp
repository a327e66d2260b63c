#include "ui/ElidedPath.h"

QString ElidePathToWidth(const QFontMetrics& metrics, const QString& path, int width) {
    // Eliding measures the kept parts and the ellipsis one by one; drawn together (with
    // kerning and whole pixels) they can come out wider than the room they were cut for,
    // and the label then cuts off the end of the file name. So a result that does not fit
    // is cut again for a little less room.
    QString shown = metrics.elidedText(path, Qt::ElideMiddle, width);
    for (int room = width - 1; room > 0 && metrics.horizontalAdvance(shown) > width; --room)
        shown = metrics.elidedText(path, Qt::ElideMiddle, room);
    return shown;
}
