// The configurable message-box component: builds a modal box from its properties on each call
// (fonts, text effects, glyph, button titles and hints, a "Don't show again" box, a sound, its
// placement and an optional scrolling rich-text panel) and returns the button pressed.
#pragma once

#include "app/FormatText.h"
#include "app/TextPanel.h"
#include "base/Types.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>

class QAbstractButton;

namespace pixmend {

enum TMsgDlgType : Integer {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4
};

enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

// A set of buttons.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (const TMsgDlgBtn b : buttons) {
            fBits = static_cast<Word>(fBits | Bit(b));
        }
    }
    [[nodiscard]] constexpr bool Has(TMsgDlgBtn b) const { return (fBits & Bit(b)) != 0; }
    [[nodiscard]] constexpr bool Empty() const { return fBits == 0; }
    friend constexpr bool operator==(TMsgDlgButtons, TMsgDlgButtons) = default;

private:
    static constexpr Word Bit(TMsgDlgBtn b) { return static_cast<Word>(1U << static_cast<int>(b)); }
    Word fBits = 0;
};

// Modal results.
inline constexpr Integer mrNone = 0;
inline constexpr Integer mrOk = 1;
inline constexpr Integer mrCancel = 2;
inline constexpr Integer mrAbort = 3;
inline constexpr Integer mrRetry = 4;
inline constexpr Integer mrIgnore = 5;
inline constexpr Integer mrYes = 6;
inline constexpr Integer mrNo = 7;
inline constexpr Integer mrAll = 12;

// Windows-style message-box flags understood by MessageBox.
inline constexpr Integer MB_OK = 0x0;
inline constexpr Integer MB_OKCANCEL = 0x1;
inline constexpr Integer MB_ABORTRETRYIGNORE = 0x2;
inline constexpr Integer MB_YESNOCANCEL = 0x3;
inline constexpr Integer MB_YESNO = 0x4;
inline constexpr Integer MB_RETRYCANCEL = 0x5;
inline constexpr Integer MB_ICONHAND = 0x10;
inline constexpr Integer MB_ICONQUESTION = 0x20;
inline constexpr Integer MB_ICONEXCLAMATION = 0x30;
inline constexpr Integer MB_ICONASTERISK = 0x40;
inline constexpr Integer MB_DEFBUTTON1 = 0x000;
inline constexpr Integer MB_DEFBUTTON2 = 0x100;
inline constexpr Integer MB_DEFBUTTON3 = 0x200;
inline constexpr Integer MB_DEFBUTTON4 = 0x300;

// What MessageBox makes of its flags; Kind -1 stands for the component's DlgType.
struct TMessageBoxCall {
    TMsgDlgButtons Buttons;
    Integer Kind = -1;
    Integer DefaultBtn = 0;
    friend bool operator==(const TMessageBoxCall&, const TMessageBoxCall&) = default;
};
TMessageBoxCall MessageBoxFlags(Integer flags);

// Where a dialog goes in its reference area.
enum class TDlgPosition {
    bpCustom,
    bpTopLeft,
    bpTopCenter,
    bpTopRight,
    bpCenterLeft,
    bpCenter,
    bpCenterRight,
    bpBottomLeft,
    bpBottomCenter,
    bpBottomRight
};

// The reference area of the placement.
enum class TDlgPosRel { brScreen, brScreenWorkArea, brMainForm, brActiveWindow };

// The top-left corner of a dialog of the given outer size placed in area (bpCustom: area's
// top-left corner).
QPoint PlaceDialog(const QRect& area, QSize size, TDlgPosition position);

enum class TNormalButtonStyle { nbsAutoDetect, nbsWin31, nbsWin40, nbsFlat };

// The raised, recessed or shadowed look of a text.
struct T3DCaption {
    enum class TStyle { None, Raised, Recessed, Shadow };
    TStyle Style = TStyle::None;
    Integer Depth = 1;
    QColor ShadowColor = QColor(128, 128, 128);
    QColor LightColor = QColor(255, 255, 255);
    friend bool operator==(const T3DCaption&, const T3DCaption&) = default;
};

// Where a glyph sits beside its text, and where the two go in their control.
struct TGlyphTextLayout {
    enum class TPlace { Left, Right, Top, Bottom };
    TPlace Place = TPlace::Left;
    Qt::Alignment Alignment = Qt::AlignCenter;
    Integer Spacing = 4;
    friend bool operator==(const TGlyphTextLayout&, const TGlyphTextLayout&) = default;
};

// Lists of images chosen by list and image index; a change is announced.
class TImageListSet : public QObject {
    Q_OBJECT
public:
    explicit TImageListSet(QObject* owner = nullptr) : QObject(owner) {}
    void AddList(const QList<QPixmap>& images);
    // A null pixmap for an index out of range.
    [[nodiscard]] QPixmap Image(Integer listIndex, Integer imageIndex) const;

signals:
    void Changed();

private:
    QList<QList<QPixmap>> fLists;
};

// Sounds by index: wave files, played through the platform's sound output. Play rings the
// desktop's bell where the file cannot be played (no such file, no audio output).
class TWaveList : public QObject {
    Q_OBJECT
public:
    explicit TWaveList(QObject* owner = nullptr) : QObject(owner) {}
    [[nodiscard]] virtual Integer Count() const { return static_cast<Integer>(Files.size()); }
    virtual void Play(Integer index);
    void SetFiles(const QStringList& files);

    QStringList Files;

signals:
    void Changed();
};

// A label that shows a glyph beside multi-line text with a 3D effect.
class TGlyphLabel : public QWidget {
    Q_OBJECT
public:
    explicit TGlyphLabel(QWidget* parent = nullptr);

    QString Caption;
    QPixmap Glyph;
    TGlyphTextLayout Layout;
    T3DCaption Font3D;

    // The size that shows glyph and text whole.
    [[nodiscard]] QSize AutoSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QSize TextSize() const;
};

// The box the component builds: Escape does nothing (no button cancels), the close box gives
// mrCancel, a button with a modal result closes it with that result.
class TMessageBoxForm : public QDialog {
    Q_OBJECT
public:
    TMessageBoxForm();
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TvxMessageBoxDlg : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TvxMessageBoxDlg(QObject* aOwner = nullptr);
    ~TvxMessageBoxDlg() override;

    // Builds, shows and frees the box; the modal result of the button that closed it. An
    // empty Caption, an empty Buttons and a Kind of -1 take the component's defaults.
    // DefaultBtn is the position among the buttons shown of the one that gets the focus.
    // Throws EConvertError when the message does not fit Params (the box is not shown).
    Integer Execute(const QString& Caption, const QString& MessageTxt, const TFormatArgs& Params,
                    TMsgDlgButtons Buttons, Integer Kind, Integer HelpCtx, Integer X, Integer Y,
                    Integer DefaultBtn);

    // Returns 1 whatever the user did.
    Integer ShowMessage(const QString& MessageTxt);
    Word MessageDlg(const QString& Msg, Integer AType, TMsgDlgButtons AButtons, Integer HelpCtx);
    Word MessageDlgPos(const QString& Msg, Integer AType, TMsgDlgButtons AButtons, Integer HelpCtx,
                       Integer X, Integer Y);
    void ShowMessageFmt(const QString& Msg, const TFormatArgs& Params);
    // The Windows-style form: IDOK 1 ... IDNO 7 as they are, 0 for any other result.
    Integer MessageBox(const QString& Text, const QString& Caption, Integer Flags);
    Integer MessageBox(const QString& Text, const QString& Caption);
    Integer MessageBox(const QString& Text, Integer Flags);
    Integer MessageBox(const QString& Text);

    // Properties.
    [[nodiscard]] const T3DCaption& MessageFont3D() const { return FMessageF3D; }
    void SetMessageFont3D(const T3DCaption& v);
    [[nodiscard]] const T3DCaption& CaptionFont3D() const { return FCaption3D; }
    void SetCaptionFont3D(const T3DCaption& v);
    [[nodiscard]] const TGlyphTextLayout& MessageAlignment() const { return FMessageAlign; }
    void SetMessageAlignment(const TGlyphTextLayout& v);
    [[nodiscard]] const QFont& MessageFont() const { return FMessageFont; }
    void SetMessageFont(const QFont& v);
    [[nodiscard]] const QFont& CaptionFont() const { return FCaptionFont; }
    void SetCaptionFont(const QFont& v);
    [[nodiscard]] const QFont& ButtonFont() const { return FButtonFont; }
    void SetButtonFont(const QFont& v);
    [[nodiscard]] const QColor& Color() const { return FColor; }
    void SetColor(const QColor& v) { FColor = v; }
    [[nodiscard]] const QString& CaptionTitle() const { return FCaptionTitle; }
    void SetCaptionTitle(const QString& v) { FCaptionTitle = v; }
    [[nodiscard]] Qt::Alignment CaptionAlignment() const { return FCaptionAlignment; }
    void SetCaptionAlignment(Qt::Alignment v) { FCaptionAlignment = v; }
    [[nodiscard]] const QStringList& ButtonTitles() const { return FButtonTitles; }
    void SetButtonTitles(const QStringList& v);
    [[nodiscard]] const QStringList& Hints() const { return FHints; }
    void SetHints(const QStringList& v);
    [[nodiscard]] TImageListSet* CustomGlyphImageList() const { return FCustomGlyphImageList; }
    void SetCustomGlyphImageList(TImageListSet* v);
    [[nodiscard]] Integer CustomGlyphListIndex() const { return FCustomGlyphListIndex; }
    void SetCustomGlyphListIndex(Integer v);
    [[nodiscard]] Integer CustomGlyphImageIndex() const { return FCustomGlyphImageIndex; }
    void SetCustomGlyphImageIndex(Integer v);
    [[nodiscard]] bool CustomGlyph() const { return FCustomGlyph; }
    void SetCustomGlyph(bool v) { FCustomGlyph = v; }
    [[nodiscard]] TMsgDlgButtons Buttons() const { return FButtons; }
    void SetButtons(TMsgDlgButtons v) { FButtons = v; }
    [[nodiscard]] Integer BoxLeft() const { return FLeft; }
    void SetBoxLeft(Integer v) { FLeft = v; }
    [[nodiscard]] Integer BoxTop() const { return FTop; }
    void SetBoxTop(Integer v) { FTop = v; }
    [[nodiscard]] Integer BoxWidth() const { return FWidth; }
    void SetBoxWidth(Integer v) { FWidth = v; }
    [[nodiscard]] Integer BoxHeight() const { return FHeight; }
    void SetBoxHeight(Integer v) { FHeight = v; }
    // Kept for callers: the buttons always take the standard look.
    [[nodiscard]] TNormalButtonStyle ButtonStyle() const { return FButtonStyle; }
    void SetButtonStyle(TNormalButtonStyle v) { FButtonStyle = v; }
    [[nodiscard]] bool ShowHints() const { return FParentShowHint; }
    void SetShowHints(bool v) { FParentShowHint = v; }
    [[nodiscard]] TDlgPosition Position() const { return FPosition; }
    void SetPosition(TDlgPosition v) { FPosition = v; }
    [[nodiscard]] TDlgPosRel RelatePos() const { return FBoxRel; }
    void SetRelatePos(TDlgPosRel v) { FBoxRel = v; }
    [[nodiscard]] bool PlayWave() const { return FPlayWave; }
    void SetPlayWave(bool v) { FPlayWave = v; }
    // False once the user has ticked "Don't show again".
    [[nodiscard]] bool ShowAgain() const { return FShowAgain; }
    void SetShowAgain(bool v) { FShowAgain = v; }
    [[nodiscard]] bool ShowAgainBox() const { return FShowAgainBox; }
    void SetShowAgainBox(bool v) { FShowAgainBox = v; }
    // Kept for callers: the window system draws the caption bar.
    [[nodiscard]] bool CaptionFill() const { return FFillCaption; }
    void SetCaptionFill(bool v) { FFillCaption = v; }
    [[nodiscard]] Integer Colors() const { return FColors; }
    void SetColors(Integer v) { FColors = v; }
    [[nodiscard]] TMsgDlgType DlgType() const { return FDlgType; }
    void SetDlgType(TMsgDlgType v) { FDlgType = v; }
    // The background image of the box, tiled.
    [[nodiscard]] TImageListSet* ImageList() const { return FImageList; }
    void SetImageList(TImageListSet* v);
    [[nodiscard]] Integer ListIndex() const { return FListIndex; }
    void SetListIndex(Integer v);
    [[nodiscard]] Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer v);
    [[nodiscard]] TWaveList* WaveList() const { return FWaveList; }
    void SetWaveList(TWaveList* v);
    [[nodiscard]] Integer WaveIndex() const { return FWaveListIndex; }
    void SetWaveIndex(Integer v);
    [[nodiscard]] bool HTMLViewer() const { return FHTMLViewer; }
    void SetHTMLViewer(bool v) { FHTMLViewer = v; }
    // Called by the "&Help" button, which leaves the box open.
    TNotifyEvent OnHelpClick;

signals:
    // A property that controls share has changed (fonts, effects, lists, glyph, sound).
    void Changed();

private:
    // Puts list in slot, passing on its change announcements instead of the old list's.
    template <class TList> void LinkList(QPointer<TList>& slot, TList* list);

    T3DCaption FCaption3D;
    T3DCaption FMessageF3D;
    QFont FButtonFont;
    QFont FCaptionFont;
    QFont FMessageFont;
    TGlyphTextLayout FMessageAlign;
    bool FShowAgainBox = false;
    bool FShowAgain = true;
    bool FFillCaption = false;
    bool FPlayWave = false;
    bool FParentShowHint = false;
    bool FCustomGlyph = false;
    QString FCaptionTitle;
    Integer FCustomGlyphImageIndex = 0;
    Integer FCustomGlyphListIndex = 0;
    QPointer<TImageListSet> FCustomGlyphImageList;
    QStringList FHints;
    QStringList FButtonTitles;
    QPointer<TWaveList> FWaveList;
    TMsgDlgType FDlgType = mtCustom;
    TMsgDlgButtons FButtons{TMsgDlgBtn::mbOK};
    Integer FColors = 32;
    Integer FWaveListIndex = 0;
    Integer FHeight = 0;
    Integer FWidth = 0;
    Integer FLeft = 0;
    Integer FTop = 0;
    QColor FColor;
    TDlgPosition FPosition = TDlgPosition::bpCenter;
    TNormalButtonStyle FButtonStyle = TNormalButtonStyle::nbsAutoDetect;
    TDlgPosRel FBoxRel = TDlgPosRel::brScreen;
    Qt::Alignment FCaptionAlignment = Qt::AlignLeft;
    bool FHTMLViewer = false;
    QPointer<TImageListSet> FImageList;
    Integer FListIndex = 0;
    Integer FImageIndex = 0;
    // The text of the rich-text box, kept from one call to the next.
    std::unique_ptr<TTextContainer> fTextContainer;
};

// The component whose settings style message boxes: the last one made, none once any is freed.
TvxMessageBoxDlg* MessageBoxStyle();

} // namespace pixmend
