// A panel that shows parsed rich text from its own lines or from an item of a text container,
// inside an optional bevel; subclasses decide where and how the text is drawn.
#pragma once

#include "app/RichText.h"
#include "base/Types.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;

namespace pixmend {

// The frame drawn around a panel's edge.
struct TPanelBevel {
    enum class TStyle { None, Lowered, Raised };
    TStyle Style = TStyle::None;
    Integer Width = 1;

    // Pixels the bevel takes on each side.
    [[nodiscard]] Integer Extent() const { return Style == TStyle::None ? 0 : Width; }
};

class TTextCustomPanel : public QWidget {
    Q_OBJECT
public:
    using TLinkClickEvent = std::function<void(TTextCustomPanel& Sender, const QString& Href)>;

    explicit TTextCustomPanel(QWidget* aOwner = nullptr);

    [[nodiscard]] const QStringList& Lines() const { return fLines; }
    void SetLines(const QStringList& lines);
    [[nodiscard]] bool WordWrap() const { return fWordWrap; }
    void SetWordWrap(bool wordWrap);
    [[nodiscard]] TTextContainer* TextContainer() const { return fTextContainer; }
    // A container, while set, gives the lines shown instead of Lines.
    void SetTextContainer(TTextContainer* container);
    [[nodiscard]] Integer TextIndex() const { return fTextIndex; }
    void SetTextIndex(Integer index);
    [[nodiscard]] TTextParser Parser() const { return fParser; }
    void SetParser(TTextParser parser);
    [[nodiscard]] Qt::Alignment Alignment() const { return fAlignment; }
    void SetAlignment(Qt::Alignment alignment);
    [[nodiscard]] const TPanelBevel& Bevel() const { return fBevel; }
    void SetBevel(const TPanelBevel& bevel);
    [[nodiscard]] const QColor& Color() const { return fColor; }
    void SetColor(const QColor& color);

    // Kept for callers; a click on a link reaches OnLinkClick whatever its value.
    bool CheckContainerLinks = false;
    // Called with the link's target when the user clicks a link; nothing is opened otherwise.
    TLinkClickEvent OnLinkClick;

    // The lines in force: the chosen container item when a container is set, else Lines.
    [[nodiscard]] QStringList CurrentLines() const;
    [[nodiscard]] const TParsedText& ParsedText() const { return fParsed; }

protected:
    // The area the panel's content uses; here the inside of the bevel.
    [[nodiscard]] virtual QRect GetClientRect() const;
    // Places child controls; called after each size change.
    virtual void AlignControls() {}
    // Draws the parsed text into rect (the inside of the bevel).
    virtual void PaintText(QPainter& painter, const QRect& rect);
    // Parses the lines in force anew and repaints; called whenever they may have changed.
    virtual void TextChanged();

    [[nodiscard]] Integer BevelExtent() const { return fBevel.Extent(); }
    [[nodiscard]] TParsedText& Parsed() { return fParsed; }
    // Renders the text into rect with its origin moved by offset, and remembers where it went
    // so that a click finds its link.
    void RenderText(QPainter& painter, const QRect& rect, QPoint offset);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList fLines;
    bool fWordWrap = true;
    QPointer<TTextContainer> fTextContainer;
    QMetaObject::Connection fContainerLink;
    QMetaObject::Connection fContainerGone;
    Integer fTextIndex = 0;
    TTextParser fParser = TTextParser::Plain;
    Qt::Alignment fAlignment = Qt::AlignLeft;
    TPanelBevel fBevel;
    QColor fColor;
    TParsedText fParsed;
    QPoint fTextOrigin;
};

} // namespace pixmend
