#pragma once

#include "decoding/channel_table.h"

#include <QGroupBox>

#include <array>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace decoding {
class FrameStore;
}

namespace presentation {

// The "Telemetry" frame: per channel an option button, a read-only value box and a unit label,
// built from the channel table, plus the satellite name. Channels 0 and 40 are decoded and
// written like the others but their controls are never shown.
class ChannelPanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit ChannelPanel(const decoding::FrameStore &store, QWidget *parent = nullptr);

    QRadioButton *Option1(int channel) const { return m_option1.at(Index(channel)); }
    QLineEdit *Text2(int channel) const { return m_text2.at(Index(channel)); }
    QLabel *Label3(int channel) const { return m_label3.at(Index(channel)); }
    QLabel *Label1() const { return m_label1; }

    // Writes frame "number" (1 to 100, above FrameCount too) into the value boxes, with modes,
    // check results and switch states in words, and names the satellite. Colours and the
    // selection stay as they are.
    void ShowFrame(int number);

    // Every value box white but "channel"'s, which turns light yellow; every other option
    // button unselected. The option button of "channel" itself is left as it is.
    void Highlight(int channel);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

signals:
    // The user clicked the option button of "channel".
    void optionClicked(int channel);

private:
    // Keeps the satellite name where it was designed but writes it below the frame's border,
    // which the style may draw across the label's top.
    void PlaceSatelliteName();
    static std::size_t Index(int channel) { return static_cast<std::size_t>(channel); }

    const decoding::FrameStore &m_store;
    std::array<QRadioButton *, decoding::kChannelCount> m_option1 {};
    std::array<QLineEdit *, decoding::kChannelCount> m_text2 {};
    std::array<QLabel *, decoding::kChannelCount> m_label3 {};
    QLabel *m_label1 = nullptr;
};

} // namespace presentation
