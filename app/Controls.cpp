// Small controls of the main window.
#include "app/Controls.h"

#include "app/Platform.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace pixmend {

THistoryEdit::THistoryEdit(QWidget* parent)
    : QWidget(parent), fCombo(new QComboBox(this)), fButton(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    fCombo->setEditable(true);
    // Typing and Enter never add to the history; the window decides what goes into it.
    fCombo->setInsertPolicy(QComboBox::NoInsert);
    // The field keeps what was typed: the history is offered in the drop-down list only, never
    // filled in while typing.
    fCombo->setCompleter(nullptr);
    fCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fCombo->setMinimumContentsLength(20);
    fButton->setText(QStringLiteral("..."));
    fButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(fCombo, 1);
    layout->addWidget(fButton);
    setFocusProxy(fCombo);
    // A label's mnemonic focuses only a buddy that takes focus; the focus then goes to the field.
    setFocusPolicy(fCombo->focusPolicy());
    connect(fButton, &QToolButton::clicked, this, &THistoryEdit::ButtonClicked);
}

QString THistoryEdit::Text() const {
    return fCombo->currentText();
}

void THistoryEdit::SetText(const QString& text) {
    fCombo->setEditText(text);
}

QStringList THistoryEdit::Items() const {
    QStringList items;
    for (int i = 0; i < fCombo->count(); ++i) {
        items.append(fCombo->itemText(i));
    }
    return items;
}

void THistoryEdit::AddItem(const QString& item) {
    InsertItem(fCombo->count(), item);
}

void THistoryEdit::InsertItem(Integer index, const QString& item) {
    const QString text = Text();
    const QSignalBlocker blocker(fCombo);
    fCombo->insertItem(index, item);
    fCombo->setCurrentIndex(-1);
    fCombo->setEditText(text);
}

Integer THistoryEdit::IndexOf(const QString& text) const {
    return fCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void THistoryEdit::ClearItems() {
    const QString text = Text();
    const QSignalBlocker blocker(fCombo);
    fCombo->clear();
    fCombo->setEditText(text);
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    static constexpr std::array<int, kPanelCount> kWidths = {300, 200, 5};
    setMinimumHeight(22);
    // The window's design font size: a photo's details make a long line.
    QFont small;
    small.setPixelSize(kFontPixels);
    setFont(small);
    for (std::size_t i = 0; i < fPanels.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        if (i == 0) {
            // Long texts are cut at the panel's edge instead of widening the window.
            panel->setMinimumWidth(kWidths[i]);
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            addPermanentWidget(panel, 1);
        } else {
            panel->setFixedWidth(kWidths[i]);
            addPermanentWidget(panel);
        }
        fPanels[i] = panel;
    }
}

QString TStatusBar::PanelText(int panel) const {
    return fPanels.at(static_cast<std::size_t>(panel))->text();
}

void TStatusBar::SetPanelText(int panel, const QString& text) {
    fPanels.at(static_cast<std::size_t>(panel))->setText(text);
}

Integer TStatusBar::PanelTextWidth(int panel) const {
    const QLabel* label = fPanels.at(static_cast<std::size_t>(panel));
    // A framed label indents its text by half an "x" (see QLabel::indent); a whole one is kept
    // free so that the text's last pixels are not cut by the frame.
    const int indent = label->indent() >= 0
                           ? label->indent()
                           : label->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    return label->contentsRect().width() - 2 * label->margin() - indent;
}

bool TBrowseForFolderDialog::Execute(QWidget* owner) {
    const auto chosen = Platform().FolderBrowser->Browse(owner, Title, Folder);
    if (!chosen) {
        return false;
    }
    Folder = *chosen;
    return true;
}

} // namespace pixmend
