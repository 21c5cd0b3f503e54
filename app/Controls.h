// Small controls of the main window: a button with a tag, a history edit with a browse button,
// the panelled status bar and the folder browser component.
#pragma once

#include "base/Types.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

class QComboBox;
class QToolButton;

namespace pixmend {

// A push button that carries an integer tag (the stop request of a long operation).
class TTagButton : public QPushButton {
    Q_OBJECT
public:
    explicit TTagButton(const QString& text, QWidget* parent = nullptr)
        : QPushButton(text, parent) {}

    Integer Tag = 0;
};

// A text field with a drop-down history of earlier entries and a browse button.
class THistoryEdit : public QWidget {
    Q_OBJECT
public:
    explicit THistoryEdit(QWidget* parent = nullptr);

    [[nodiscard]] QString Text() const;
    void SetText(const QString& text);

    // The history, first entry first. Changing it never changes the text.
    [[nodiscard]] QStringList Items() const;
    void AddItem(const QString& item);
    void InsertItem(Integer index, const QString& item);
    // The index of an entry equal to text (case-sensitive), -1 when none.
    [[nodiscard]] Integer IndexOf(const QString& text) const;
    void ClearItems();

    [[nodiscard]] QComboBox* Combo() const { return fCombo; }
    [[nodiscard]] QToolButton* BrowseButton() const { return fButton; }

signals:
    void ButtonClicked();

private:
    QComboBox* fCombo;
    QToolButton* fButton;
};

// The status bar: panel 0 for texts (at least 300 pixels, takes the spare width), panel 1 a
// 200-pixel container (the progress bar), panel 2 a 5-pixel end; its font is 11 pixels high.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 3;
    static constexpr int kFontPixels = 11;

    explicit TStatusBar(QWidget* parent = nullptr);

    [[nodiscard]] QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    // The width in pixels that a panel's text has on screen.
    [[nodiscard]] Integer PanelTextWidth(int panel) const;
    [[nodiscard]] QWidget* Panel(int panel) const {
        return fPanels.at(static_cast<std::size_t>(panel));
    }

private:
    std::array<QLabel*, kPanelCount> fPanels{};
};

// The folder browser component: a title and a folder that presets the dialog and receives the
// user's choice.
class TBrowseForFolderDialog {
public:
    QString Title;
    QString Folder;

    // Runs the browser; true (and Folder set) when the user chose a folder.
    bool Execute(QWidget* owner);
};

} // namespace pixmend
