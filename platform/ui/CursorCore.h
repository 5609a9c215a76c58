// Private to platform/ui: what a cursor or icon handle holds. Cursors are Qt's shapes;
// icons carry their picture.
#pragma once

#include <Qt>
#include <QImage>

struct HCURSOR__
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    QImage image;  // icons
};
