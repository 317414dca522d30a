#pragma once

#include <QPointer>
#include <QWidget>

class QShowEvent;

namespace shell {

// The about window: the program's name and version, the satellites it serves and the warranty
// disclaimer. A top-level window with no owner, so the main window can come in front of it;
// fixed size, no minimize or maximize button, centred on the screen each time it is shown.
// Its labels carry their control names as object names ("Label2", "Label11", "Image1", ...).
class Info : public QWidget
{
    Q_OBJECT

public:
    Info();

protected:
    void showEvent(QShowEvent *event) override;
};

// Shows the about window without blocking the caller. When "window" is empty (never shown, or
// closed since) a new one is loaded that deletes itself when closed; otherwise the open one is
// brought to the front.
void ShowInfo(QPointer<Info> &window);

} // namespace shell
