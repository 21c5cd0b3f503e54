// The message-box component: its properties and the box it builds, sizes and shows per call.
#include "app/MessageBoxDlg.h"

#include "app/Platform.h"
#include "app/TextScrollPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <array>

namespace pixmend {

namespace {

// The constructor stores its object here and the destructor resets it to null, so the pointer
// serves one component at a time. It does not own the component.
TvxMessageBoxDlg* gMessageBoxStyle = nullptr;

constexpr int kOuterBorder = 10;
constexpr int kButtonWidth = 75;
// The distance from one button's left edge to the next. Execute uses it both to place the buttons
// and to find the least width of the box, so the two stay in step.
constexpr int kButtonPitch = 80; // width + 5
constexpr int kButtonPanelHeight = 40;
constexpr int kGlyphSize = 32;

// One row per button that Execute can make. Caption is the text used when no custom title is
// given, Result is what the box returns when the button closes it, and Name becomes the object
// name. The help button carries mrNone because a click on it does not close the box.
struct TButtonKind {
    TMsgDlgBtn Button;
    const char* Caption;
    Integer Result;
    const char* Name;
};

// The buttons in the order they are made.
constexpr std::array<TButtonKind, 9> kButtonKinds{{
    {TMsgDlgBtn::mbYes, "&Yes", mrYes, "btnYes"},
    {TMsgDlgBtn::mbNo, "&No", mrNo, "btnNo"},
    {TMsgDlgBtn::mbOK, "OK", mrOk, "btnOK"},
    {TMsgDlgBtn::mbCancel, "Cancel", mrCancel, "btnCancel"},
    {TMsgDlgBtn::mbAbort, "Abort", mrAbort, "btnAbort"},
    {TMsgDlgBtn::mbRetry, "&Retry", mrRetry, "btnRetry"},
    {TMsgDlgBtn::mbIgnore, "&Ignore", mrIgnore, "btnIgnore"},
    {TMsgDlgBtn::mbAll, "&All", mrAll, "btnAll"},
    {TMsgDlgBtn::mbHelp, "&Help", mrNone, "btnHelp"},
}};

// The height of a window's caption bar.
int CaptionHeight() {
    return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

// The stock icon of a kind drawn on the box's colour; empty for mtCustom and other kinds.
QPixmap StockGlyph(Integer kind, const QColor& ground) {
    QStyle::StandardPixmap icon{};
    switch (kind) {
    case mtWarning:
        icon = QStyle::SP_MessageBoxWarning;
        break;
    case mtError:
        icon = QStyle::SP_MessageBoxCritical;
        break;
    case mtInformation:
        icon = QStyle::SP_MessageBoxInformation;
        break;
    case mtConfirmation:
        icon = QStyle::SP_MessageBoxQuestion;
        break;
    default:
        // A null pixmap makes TGlyphLabel leave out both the glyph and the gap beside it.
        return {};
    }
    QPixmap glyph(kGlyphSize, kGlyphSize);
    // A new QPixmap has undefined content, so it is filled before painting. The result is opaque:
    // where the icon is transparent, the box's colour shows.
    glyph.fill(ground);
    QPainter painter(&glyph);
    QApplication::style()->standardIcon(icon).paint(&painter, glyph.rect());
    return glyph;
}

// Finds the rectangle that PlaceDialog positions the box in. The main form and the active window
// count with their frames. When the wanted window does not exist, or no main window is visible,
// the whole primary screen is used, and without a screen an area of 1024 x 768 stands in.
QRect ReferenceArea(TDlgPosRel relation) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenArea = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    switch (relation) {
    case TDlgPosRel::brScreenWorkArea:
        return screen != nullptr ? screen->availableGeometry() : screenArea;
    case TDlgPosRel::brMainForm:
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible()) {
                return widget->frameGeometry();
            }
        }
        return screenArea;
    case TDlgPosRel::brActiveWindow:
        if (const QWidget* active = QApplication::activeWindow()) {
            return active->frameGeometry();
        }
        return screenArea;
    default:
        return screenArea;
    }
}

// Hands out the hints one after another and moves on even past the end of the list, where it
// returns an empty text. In Execute the message label takes hint 0 and the buttons take 1, 2 and
// so on; with the HTML panel there is no label, so the first button takes hint 0.
QString NextHint(const QStringList& hints, int& next) {
    const int index = next++;
    return index < hints.size() ? hints.at(index) : QString();
}

} // namespace

// Splits the flags into three independent fields: the low four bits choose the buttons, the next
// four the kind and bits 8 and 9 the default button. MB_YESNO | MB_ICONQUESTION | 0x100 gives
// mbYes and mbNo, mtConfirmation and DefaultBtn 1.
TMessageBoxCall MessageBoxFlags(Integer flags) {
    TMessageBoxCall call;
    using enum TMsgDlgBtn;
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        call.Buttons = {mbOK, mbCancel};
        break;
    case MB_ABORTRETRYIGNORE:
        call.Buttons = {mbAbort, mbRetry, mbIgnore};
        break;
    case MB_YESNOCANCEL:
        call.Buttons = {mbYes, mbNo, mbCancel};
        break;
    case MB_YESNO:
        call.Buttons = {mbYes, mbNo};
        break;
    case MB_RETRYCANCEL:
        call.Buttons = {mbRetry, mbCancel};
        break;
    default:
        // Any other value in the button field, zero included, gives a lone OK button, so the box
        // can be answered.
        call.Buttons = {mbOK};
        break;
    }
    switch (flags & 0xF0) {
    case MB_ICONHAND:
        call.Kind = mtError;
        break;
    case MB_ICONQUESTION:
        call.Kind = mtConfirmation;
        break;
    case MB_ICONEXCLAMATION:
        call.Kind = mtWarning;
        break;
    case MB_ICONASTERISK:
        call.Kind = mtInformation;
        break;
    default:
        // Execute replaces -1 by the component's own FDlgType, so a call without an icon flag
        // still gets that kind.
        call.Kind = -1;
        break;
    }
    // Yields 0 to 3, the zero-based position that Execute compares with its count of placed
    // buttons.
    call.DefaultBtn = (flags & 0x300) >> 8;
    return call;
}

// Computes the top left corner for a box of the given size. In an area of 1024 x 768 at the
// origin, a box of 300 x 168 gets centre 362, right 724, middle 300 and bottom 600. The sums use
// width() and height() because QRect::right() and bottom() lie one pixel short of the true edge. A
// box larger than the area sticks out: evenly on both sides when centred, to the left or top when
// aligned right or bottom.
QPoint PlaceDialog(const QRect& area, QSize size, TDlgPosition position) {
    const int left = area.left();
    const int centre = area.left() + (area.width() - size.width()) / 2;
    const int right = area.left() + area.width() - size.width();
    const int top = area.top();
    const int middle = area.top() + (area.height() - size.height()) / 2;
    const int bottom = area.top() + area.height() - size.height();
    switch (position) {
    case TDlgPosition::bpTopCenter:
        return {centre, top};
    case TDlgPosition::bpTopRight:
        return {right, top};
    case TDlgPosition::bpCenterLeft:
        return {left, middle};
    case TDlgPosition::bpCenter:
        return {centre, middle};
    case TDlgPosition::bpCenterRight:
        return {right, middle};
    case TDlgPosition::bpBottomLeft:
        return {left, bottom};
    case TDlgPosition::bpBottomCenter:
        return {centre, bottom};
    case TDlgPosition::bpBottomRight:
        return {right, bottom};
    default:
        // bpCustom ends here too: Execute has already shifted the area by FLeft and FTop, so its
        // top left corner is the custom position.
        return {left, top};
    }
}

void TImageListSet::AddList(const QList<QPixmap>& images) {
    fLists.append(images);
    emit Changed();
}

// An index out of range gives a null pixmap rather than an error. Execute takes that to mean no
// background or no glyph.
QPixmap TImageListSet::Image(Integer listIndex, Integer imageIndex) const {
    if (listIndex < 0 || listIndex >= fLists.size()) {
        return {};
    }
    const QList<QPixmap>& list = fLists.at(listIndex);
    return imageIndex >= 0 && imageIndex < list.size() ? list.at(imageIndex) : QPixmap();
}

void TWaveList::Play(Integer index) {
    TSoundPlayer& sound = *Platform().Sound;
    // The order of the tests matters: the range is checked before at() is reached. The bell sounds
    // for a bad index as well as for a file that the player reports as not played.
    if (index < 0 || index >= Files.size() || !sound.PlayWaveFile(Files.at(index))) {
        sound.Bell();
    }
}

void TWaveList::SetFiles(const QStringList& files) {
    Files = files;
    emit Changed();
}

TGlyphLabel::TGlyphLabel(QWidget* parent) : QWidget(parent) {}

QSize TGlyphLabel::TextSize() const {
    if (Caption.isEmpty()) {
        return {0, 0};
    }
    // The empty rectangle sets no width to wrap at, so only line breaks in the caption start new
    // lines. TextExpandTabs must match the flag in paintEvent, or the measured size and the drawn
    // text would differ.
    return fontMetrics().boundingRect(QRect(0, 0, 0, 0), Qt::TextExpandTabs, Caption).size();
}

// Gives the smallest block that holds glyph, gap, text and the offset copy of a 3D effect. The gap
// counts only when both glyph and text are present. A 32 x 32 glyph, a 100 x 16 text and a spacing
// of 8 without effect need 140 x 32 side by side, or 100 x 56 one above the other.
QSize TGlyphLabel::AutoSize() const {
    const QSize text = TextSize();
    const QSize glyph = Glyph.isNull() ? QSize(0, 0) : Glyph.deviceIndependentSize().toSize();
    const int gap = glyph.isEmpty() || text.isEmpty() ? 0 : Layout.Spacing;
    const int effect = Font3D.Style == T3DCaption::TStyle::None ? 0 : Font3D.Depth;
    const bool sideBySide = Layout.Place == TGlyphTextLayout::TPlace::Left ||
                            Layout.Place == TGlyphTextLayout::TPlace::Right;
    if (sideBySide) {
        return {glyph.width() + gap + text.width() + effect,
                std::max(glyph.height(), text.height() + effect)};
    }
    return {std::max(glyph.width(), text.width() + effect),
            glyph.height() + gap + text.height() + effect};
}

// Recomputes the block of AutoSize and aligns it within the widget, because Execute finally
// stretches the label over the whole area above the buttons. Glyph and text are then pushed to
// opposite ends of the block, which leaves the spacing between them, and each is centred across
// the other direction.
void TGlyphLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QSize block = AutoSize();
    const QRect area = QStyle::alignedRect(layoutDirection(), Layout.Alignment, block, rect());
    const QSize text = TextSize();
    const QSize glyph = Glyph.isNull() ? QSize(0, 0) : Glyph.deviceIndependentSize().toSize();
    QRect glyphRect(QPoint(0, 0), glyph);
    QRect textRect(QPoint(0, 0), text);
    using TPlace = TGlyphTextLayout::TPlace;
    switch (Layout.Place) {
    case TPlace::Left:
        glyphRect.moveTo(area.left(), area.top() + (area.height() - glyph.height()) / 2);
        // QRect::right() is left + width - 1, hence the + 1. For a block at x 10 that is 140 wide,
        // a 100 wide text starts at 149 + 1 - 100 = 50, which is the glyph's 10 + 32 plus a
        // spacing of 8.
        textRect.moveTo(area.right() + 1 - text.width(),
                        area.top() + (area.height() - text.height()) / 2);
        break;
    case TPlace::Right:
        textRect.moveTo(area.left(), area.top() + (area.height() - text.height()) / 2);
        glyphRect.moveTo(area.right() + 1 - glyph.width(),
                         area.top() + (area.height() - glyph.height()) / 2);
        break;
    case TPlace::Top:
        glyphRect.moveTo(area.left() + (area.width() - glyph.width()) / 2, area.top());
        textRect.moveTo(area.left() + (area.width() - text.width()) / 2,
                        area.bottom() + 1 - text.height());
        break;
    case TPlace::Bottom:
        textRect.moveTo(area.left() + (area.width() - text.width()) / 2, area.top());
        glyphRect.moveTo(area.left() + (area.width() - glyph.width()) / 2,
                         area.bottom() + 1 - glyph.height());
        break;
    }
    if (!Glyph.isNull()) {
        painter.drawPixmap(glyphRect, Glyph);
    }
    const int flags = static_cast<int>(Qt::TextExpandTabs) | static_cast<int>(Qt::AlignLeft);
    const int d = Font3D.Depth;
    // The effect is a second copy of the text, moved by Depth up and left for Raised and down and
    // right for the others. It is drawn first so that the caption itself lies on top.
    switch (Font3D.Style) {
    case T3DCaption::TStyle::Raised:
        painter.setPen(Font3D.LightColor);
        painter.drawText(textRect.translated(-d, -d), flags, Caption);
        break;
    case T3DCaption::TStyle::Recessed:
        painter.setPen(Font3D.LightColor);
        painter.drawText(textRect.translated(d, d), flags, Caption);
        break;
    case T3DCaption::TStyle::Shadow:
        painter.setPen(Font3D.ShadowColor);
        painter.drawText(textRect.translated(d, d), flags, Caption);
        break;
    case T3DCaption::TStyle::None:
        break;
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textRect, flags, Caption);
}

TMessageBoxForm::TMessageBoxForm() : QDialog(nullptr) {}

// QDialog routes the closing of the window through reject(), so the title bar's close button gives
// mrCancel even when the box has no Cancel button.
void TMessageBoxForm::reject() {
    done(mrCancel);
}

// Takes the Escape key away from QDialog, which would otherwise call reject() and end the box.
// Other keys, Enter among them, keep their usual effect.
void TMessageBoxForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Copies the application's font and button colour once, so later changes to either do not reach an
// existing component. It also registers the object for MessageBoxStyle().
TvxMessageBoxDlg::TvxMessageBoxDlg(QObject* aOwner)
    : QObject(aOwner), FColor(QApplication::palette().color(QPalette::Button)) {
    // The desktop's dialog font.
    FMessageFont = QApplication::font();
    FCaptionFont = QApplication::font();
    FButtonFont = QApplication::font();
    gMessageBoxStyle = this;
}

TvxMessageBoxDlg::~TvxMessageBoxDlg() {
    gMessageBoxStyle = nullptr;
}

// Returns null before a component is made and after its destruction, so callers have to check.
TvxMessageBoxDlg* MessageBoxStyle() {
    return gMessageBoxStyle;
}

// Like the other setters for fonts, texts and alignment, it reports Changed on each call, even
// when the value is the same. A box takes these values when Execute builds it, so one already on
// screen does not follow them.
void TvxMessageBoxDlg::SetMessageFont3D(const T3DCaption& v) {
    FMessageF3D = v;
    emit Changed();
}

void TvxMessageBoxDlg::SetCaptionFont3D(const T3DCaption& v) {
    FCaption3D = v;
    emit Changed();
}

void TvxMessageBoxDlg::SetMessageAlignment(const TGlyphTextLayout& v) {
    FMessageAlign = v;
    emit Changed();
}

void TvxMessageBoxDlg::SetMessageFont(const QFont& v) {
    FMessageFont = v;
    emit Changed();
}

void TvxMessageBoxDlg::SetCaptionFont(const QFont& v) {
    FCaptionFont = v;
    emit Changed();
}

void TvxMessageBoxDlg::SetButtonFont(const QFont& v) {
    FButtonFont = v;
    emit Changed();
}

void TvxMessageBoxDlg::SetButtonTitles(const QStringList& v) {
    FButtonTitles = v;
    emit Changed();
}

void TvxMessageBoxDlg::SetHints(const QStringList& v) {
    FHints = v;
    emit Changed();
}

// Common to the three list setters: swaps the linked list and passes its Changed signal on as this
// component's own. The old list is disconnected before the slot is overwritten, since its pointer
// is lost afterwards. The slot is a QPointer, so it turns null by itself when the list is deleted.
// Returning early for the same list avoids a second connection, which would report each change
// twice.
template <class TList> void TvxMessageBoxDlg::LinkList(QPointer<TList>& slot, TList* list) {
    if (list == slot) {
        return;
    }
    if (slot != nullptr) {
        disconnect(slot, &TList::Changed, this, &TvxMessageBoxDlg::Changed);
    }
    slot = list;
    if (list != nullptr) {
        connect(list, &TList::Changed, this, &TvxMessageBoxDlg::Changed);
    }
    emit Changed();
}

void TvxMessageBoxDlg::SetCustomGlyphImageList(TImageListSet* v) {
    LinkList(FCustomGlyphImageList, v);
}

void TvxMessageBoxDlg::SetCustomGlyphListIndex(Integer v) {
    // Negative values are ignored and the old index stays. There is no upper check, as the list
    // may be set or filled later; Image() deals with an index that is too large.
    if (v >= 0 && v != FCustomGlyphListIndex) {
        // The index is kept even without a list, but Changed is sent only when a list is linked,
        // since otherwise nothing visible depends on it.
        FCustomGlyphListIndex = v;
        if (FCustomGlyphImageList != nullptr) {
            emit Changed();
        }
    }
}

void TvxMessageBoxDlg::SetCustomGlyphImageIndex(Integer v) {
    if (v >= 0 && v != FCustomGlyphImageIndex) {
        FCustomGlyphImageIndex = v;
        if (FCustomGlyphImageList != nullptr) {
            emit Changed();
        }
    }
}

void TvxMessageBoxDlg::SetImageList(TImageListSet* v) {
    LinkList(FImageList, v);
}

void TvxMessageBoxDlg::SetListIndex(Integer v) {
    if (v >= 0) {
        FListIndex = v;
    }
}

void TvxMessageBoxDlg::SetImageIndex(Integer v) {
    if (v >= 0) {
        FImageIndex = v;
    }
}

void TvxMessageBoxDlg::SetWaveList(TWaveList* v) {
    LinkList(FWaveList, v);
}

void TvxMessageBoxDlg::SetWaveIndex(Integer v) {
    if (v >= 0 && v != FWaveListIndex) {
        FWaveListIndex = v;
        if (FWaveList != nullptr) {
            emit Changed();
        }
    }
}

// Builds a new box for each call, runs it and returns the code of the button that closed it. First
// the defaults are filled in; then the content is made and measured into w and h; the button panel
// and the check box add to these; from the totals come the form's size and the final geometry of
// all parts. There are no layouts, so the measuring has to be complete before anything is placed.
Integer TvxMessageBoxDlg::Execute(const QString& Caption, const QString& MessageTxt,
                                  const TFormatArgs& Params, TMsgDlgButtons Buttons, Integer Kind,
                                  Integer /*HelpCtx*/, Integer /*X*/, Integer /*Y*/,
                                  Integer DefaultBtn) {
    // A kind of -1 and an empty button set both mean the component's own property. If FButtons is
    // empty as well, the box has no button panel and is left by closing its window.
    if (Kind == -1) {
        Kind = FDlgType;
    }
    if (Buttons.Empty()) {
        Buttons = FButtons;
    }
    QString caption = Caption;
    if (caption.isEmpty()) {
        caption = FCaptionTitle.isEmpty() ? ApplicationTitle() : FCaptionTitle;
    }

    // The form owns the widgets built below it, so they are deleted together when the function
    // returns. Pointers such as label and buttonPanel must not outlive this call.
    const auto form = std::make_unique<TMessageBoxForm>();
    // A "Don't show again" box without a button panel has no parent and stays unseen.
    std::unique_ptr<QCheckBox> orphanShowAgain;
    QPalette formPalette = form->palette();
    formPalette.setColor(QPalette::Window, FColor);
    form->setPalette(formPalette);
    form->setWindowTitle(caption);

    auto* outerPanel = new QFrame(form.get());
    outerPanel->setObjectName(QStringLiteral("pnlOuter"));
    auto* backPanel = new QWidget(outerPanel);
    backPanel->setObjectName(QStringLiteral("pnlBack"));
    const QPixmap background =
        FImageList != nullptr ? FImageList->Image(FListIndex, FImageIndex) : QPixmap();
    if (!background.isNull()) {
        QPalette backPalette = backPanel->palette();
        backPalette.setBrush(QPalette::Window, QBrush(background));
        backPanel->setPalette(backPalette);
        // A plain child widget does not paint its background by default, so without this the brush
        // would stay unseen.
        backPanel->setAutoFillBackground(true);
    }

    QPixmap glyph;
    if (FCustomGlyph) {
        // With FCustomGlyph set and no list linked, the glyph stays null; the stock icon is not
        // used instead.
        if (FCustomGlyphImageList != nullptr) {
            glyph = FCustomGlyphImageList->Image(FCustomGlyphListIndex, FCustomGlyphImageIndex);
        }
    } else {
        glyph = StockGlyph(Kind, FColor);
    }

    // Content width W and height H; H counts the caption bar as the outer form height does.
    int w = 0;
    int h = 0;
    int nextHint = 0;
    TGlyphLabel* label = nullptr;
    // Kept by the component once the box is closed; a box opened from inside this one (by the
    // help handler) cannot take it away while this box shows it.
    std::unique_ptr<TTextContainer> textContainer;
    if (FHTMLViewer) {
        textContainer = std::make_unique<TTextContainer>();
        // On this path the text goes in as it is, one item per line, and neither Params nor the
        // glyph is applied.
        textContainer->AddItem(MessageTxt.split(u'\n'));
        auto* panel = new TvxTextScrollPanel(backPanel);
        panel->setObjectName(QStringLiteral("pnlText"));
        panel->setGeometry(0, 0, 450, 150);
        panel->SetBevel({TPanelBevel::TStyle::Lowered, 1});
        panel->SetParser(TTextParser::HTML);
        panel->SetWordWrap(true);
        panel->SetTextContainer(textContainer.get());
        panel->SetTextIndex(0);
        panel->CheckContainerLinks = false;
        w = panel->width() + 6;
        h = CaptionHeight() + panel->height() + 9;
    } else {
        label = new TGlyphLabel(backPanel);
        label->setObjectName(QStringLiteral("lblMessage"));
        label->setFont(FMessageFont);
        label->Font3D = FMessageF3D;
        // The text is formatted before it is measured, so that AutoSize sees what is shown.
        label->Caption = Format(MessageTxt, Params);
        const QString hint = NextHint(FHints, nextHint);
        if (FParentShowHint) {
            label->setToolTip(hint);
        }
        label->Layout = FMessageAlign;
        label->Glyph = glyph;
        // AutoSize depends on the font, the 3D effect, the caption, the layout and the glyph, so
        // all of them have to be set before this line.
        const QSize size = label->AutoSize();
        label->setGeometry(0, 0, size.width(), size.height());
        w = size.width() + 10;
        h = CaptionHeight() + size.height() + 10;
    }

    QWidget* buttonPanel = nullptr;
    int buttonPanelHeight = 0;
    if (!Buttons.Empty()) {
        buttonPanel = new QWidget(backPanel);
        buttonPanel->setObjectName(QStringLiteral("pnlButtons"));
        buttonPanelHeight = kButtonPanelHeight;
        h += kButtonPanelHeight;
    }

    int n = 0;
    for (const TButtonKind& kind : kButtonKinds) {
        n += Buttons.Has(kind.Button) ? 1 : 0;
    }

    if (FShowAgainBox) {
        auto* box = new QCheckBox(QStringLiteral("Don't show again"), buttonPanel);
        if (buttonPanel == nullptr) {
            orphanShowAgain.reset(box);
        }
        box->setObjectName(QStringLiteral("chkShowAgain"));
        box->setFont(FMessageFont);
        // The box asks the opposite of what the field holds: a tick means FShowAgain is false. The
        // handler below inverts it again. It uses clicked, which setChecked does not emit, so this
        // line does not touch the field.
        box->setChecked(!FShowAgain);
        const QSize size = box->sizeHint();
        box->setGeometry(0, kButtonPanelHeight, size.width(), size.height());
        connect(box, &QCheckBox::clicked, this, [this](bool checked) { FShowAgain = !checked; });
        w = std::max(w, size.width() + 3);
        h += size.height() - 3;
        // The panel grows downwards to hold the check box, which sits at y 40 under the buttons.
        // For a box 20 pixels high the panel becomes 40 + 20 - 1 = 59 high.
        buttonPanelHeight = kButtonPanelHeight + size.height() - 1;
    }

    // Keeps room for all the buttons: three need at least 3 * 80 + 10 = 250, however short the
    // message is.
    w = std::max(w, n * kButtonPitch + 10);

    // A 200 x 40 message with one OK button gives w = 210 and h = caption bar + 90. The borders
    // make that 230 wide and caption bar + 110 high, so the client area is 230 x 110, the back
    // panel 210 x 90 and the label keeps 50 above the 40 of the buttons. A non-zero FWidth or
    // FHeight replaces the computed value.
    int formWidth = w + 2 * kOuterBorder;
    int formHeight = h + 2 * kOuterBorder;
    if (FWidth != 0) {
        formWidth = FWidth + 4;
    }
    if (FHeight != 0) {
        formHeight = FHeight + 20;
    }
    // The window system adds the caption bar above the client area.
    const QSize client(formWidth, std::max(0, formHeight - CaptionHeight()));
    // The parts have fixed positions and would not follow a resize, so the user must not be able
    // to change the size.
    form->setFixedSize(client);
    outerPanel->setGeometry(0, 0, client.width(), client.height());
    const QRect backRect(kOuterBorder, kOuterBorder, std::max(0, client.width() - 2 * kOuterBorder),
                         std::max(0, client.height() - 2 * kOuterBorder));
    backPanel->setGeometry(backRect);
    if (buttonPanel != nullptr) {
        buttonPanel->setGeometry(0, backRect.height() - buttonPanelHeight, backRect.width(),
                                 buttonPanelHeight);
    }
    if (label != nullptr) {
        label->setGeometry(0, 0, backRect.width(), backRect.height() - buttonPanelHeight);
    }

    // Centres the row, with 5 taken off because each button is placed at x + 5. With w = 210 and
    // two buttons, x is 25 - 5 = 20 and the buttons start at 25 and 105. The least width set above
    // keeps x from falling below zero.
    int x = (w - n * kButtonPitch) / 2 - 5;
    // Counts the buttons placed, in the table's order and not the order in which the caller named
    // them. Custom titles and DefaultBtn refer to this count: for Yes, No and Cancel they are 0, 1
    // and 2.
    int index = 0;
    for (const TButtonKind& kind : kButtonKinds) {
        if (!Buttons.Has(kind.Button)) {
            continue;
        }
        auto* button = new QPushButton(buttonPanel);
        button->setObjectName(QString::fromLatin1(kind.Name));
        const QString standard = QString::fromLatin1(kind.Caption);
        button->setText(index < FButtonTitles.size() ? FButtonTitles.at(index) : standard);
        const QString hint = NextHint(FHints, nextHint);
        if (FParentShowHint) {
            button->setToolTip(hint);
        }
        button->setFont(FButtonFont);
        button->setAutoDefault(true);
        const Integer result = kind.Result;
        // Compares the standard caption, not the text shown, so a custom title does not turn the
        // help button into one that closes the box.
        if (standard == u"&Help") {
            connect(button, &QPushButton::clicked, this, [this, button] {
                if (OnHelpClick) {
                    OnHelpClick(button);
                }
            });
        } else {
            TMessageBoxForm* dialog = form.get();
            // The dialog is the receiver, and done() ends exec() below with the button's result.
            connect(button, &QPushButton::clicked, dialog,
                    [dialog, result] { dialog->done(result); });
        }
        // The height comes from sizeHint(), which depends on the text and the font, so both are
        // set earlier.
        button->setGeometry(x + 5, 10, kButtonWidth, button->sizeHint().height());
        if (index == DefaultBtn) {
            button->setFocus();
            button->setDefault(true);
        }
        x += kButtonPitch;
        ++index;
    }

    QRect area = ReferenceArea(FBoxRel);
    if (FPosition == TDlgPosition::bpCustom) {
        area.translate(FLeft, FTop);
    }
    // move() positions the window with its frame, so the size passed here is the outer one that
    // includes the caption bar.
    form->move(PlaceDialog(area, QSize(formWidth, formHeight), FPosition));

    // Has to come before exec(), which does not return until the box is closed. An index beyond
    // the list is skipped here, so it does not sound the bell.
    if (FPlayWave && FWaveList != nullptr && FWaveListIndex < FWaveList->Count()) {
        FWaveList->Play(FWaveListIndex);
    }
    const Integer result = form->exec();
    if (textContainer != nullptr) {
        // The form, and with it the text panel that was given this pointer, lives until the
        // function returns. Moving keeps the container alive past that point and frees the one
        // left by the previous box.
        fTextContainer = std::move(textContainer);
    }
    return result;
}

// Returns 1 whichever way the box was closed. The empty caption lets Execute choose the title, and
// the text still passes through Format, with 0 as its one argument, unless the HTML panel is used.
Integer TvxMessageBoxDlg::ShowMessage(const QString& MessageTxt) {
    Execute(QString(), MessageTxt, {Int64{0}}, {TMsgDlgBtn::mbOK}, FDlgType, -1, -1, -1, 0);
    return 1;
}

Word TvxMessageBoxDlg::MessageDlg(const QString& Msg, Integer AType, TMsgDlgButtons AButtons,
                                  Integer HelpCtx) {
    return MessageDlgPos(Msg, AType, AButtons, HelpCtx, -1, -1);
}

// Preselects the first button shown and narrows the result to a Word. MessageDlg comes through
// here as well.
Word TvxMessageBoxDlg::MessageDlgPos(const QString& Msg, Integer AType, TMsgDlgButtons AButtons,
                                     Integer HelpCtx, Integer X, Integer Y) {
    return static_cast<Word>(
        Execute(QString(), Msg, {Int64{0}}, AButtons, AType, HelpCtx, X, Y, 0));
}

void TvxMessageBoxDlg::ShowMessageFmt(const QString& Msg, const TFormatArgs& Params) {
    Execute(QString(), Msg, Params, {TMsgDlgBtn::mbOK}, FDlgType, -1, -1, -1, 0);
}

Integer TvxMessageBoxDlg::MessageBox(const QString& Text, const QString& Caption, Integer Flags) {
    const TMessageBoxCall call = MessageBoxFlags(Flags);
    const Integer result =
        Execute(Caption, Text, {Int64{0}}, call.Buttons, call.Kind, -1, -1, -1, call.DefaultBtn);
    // Results outside 1 to 7 are reported as 0.
    return result >= 1 && result <= 7 ? result : 0;
}

Integer TvxMessageBoxDlg::MessageBox(const QString& Text, const QString& Caption) {
    return MessageBox(Text, Caption, 0);
}

Integer TvxMessageBoxDlg::MessageBox(const QString& Text, Integer Flags) {
    // The empty caption makes Execute use FCaptionTitle, or the application title if that is empty
    // too.
    return MessageBox(Text, QString(), Flags);
}

Integer TvxMessageBoxDlg::MessageBox(const QString& Text) {
    // Flags of 0 mean a lone OK button, the component's own kind and the first button as default.
    return MessageBox(Text, QString(), 0);
}

} // namespace pixmend
