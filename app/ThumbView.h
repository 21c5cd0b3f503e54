// The thumbnail grid of the main window.
#pragma once

#include <QWidget>

namespace pixmend {

// The grid of found images; shown on the window's colour.
class TThumbView : public QWidget {
    Q_OBJECT
public:
    explicit TThumbView(QWidget* parent = nullptr);
};

} // namespace pixmend
