// Rich text for text panels: a small HTML-like markup parsed into styled runs, the laid-out text
// that measures and draws them, and a container of texts that panels can show.
#pragma once

#include "base/Types.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <vector>

class QPainter;

namespace pixmend {

// One stretch of text in one style. A run whose text is "\n" is a line break.
struct TRichRun {
    QString Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QColor Color;     // invalid: the panel's font colour
    Integer Size = 0; // points; 0: the panel's font size
    QString Face;     // empty: the panel's font family
    QString Href;     // target of a link; empty outside links

    [[nodiscard]] bool SameStyle(const TRichRun& other) const;
    friend bool operator==(const TRichRun&, const TRichRun&) = default;
};

using TRichText = std::vector<TRichRun>;

// How a panel turns its lines into runs.
enum class TTextParser { Plain, HTML };

// Plain text: the lines as they are, one line break between lines.
TRichText ParsePlainText(const QStringList& lines);

// The markup, with the lines joined by line breaks:
// 1. Tags b/strong, i/em, u, s/strike, font (color, size 1-7 or +n/-n, face) and a (href) style
//    the text up to their closing tag; br breaks the line; p and /p separate paragraphs by a
//    blank line. Tag and attribute names ignore case.
// 2. A closing tag closes the innermost open tag of that name and every tag opened inside it; a
//    closing tag with no open match, and any unknown tag, is dropped with its attributes while
//    its content stays. Tags still open at the end simply end with the text.
// 3. Entities &amp; &lt; &gt; &quot; &apos; &nbsp; and &#n; / &#xh; give their character
//    (an invalid code point gives U+FFFD); an unknown entity stays as written.
// 4. A "<" that does not start a tag (no letter or "/" and letter after it, or no closing ">")
//    stays as text; <!-- comments --> are dropped.
// 5. Runs of white space (spaces, tabs, line ends) show as one space, as in HTML.
// Nothing in the markup is ever fetched or run: links are only reported when clicked.
TRichText ParseHtmlText(const QStringList& lines);

TRichText ParseText(TTextParser parser, const QStringList& lines);

// The parsed text laid out for a width: measures it and draws it at an offset.
class TParsedText {
public:
    TParsedText();

    void SetText(const TRichText& runs);
    [[nodiscard]] const TRichText& Runs() const { return fRuns; }

    // The rectangle the text needs when laid out in rect (top-left at rect's): with word wrap
    // as wide as rect, without it as wide as its longest line.
    QRect Measure(const QRect& rect, bool wordWrap, const QFont& font, Qt::Alignment alignment);
    // Fills rect with background and draws the text with its origin at rect's top-left moved by
    // offset, clipped to rect.
    void Render(QPainter& painter, const QRect& rect, bool wordWrap, const QColor& background,
                const QColor& foreground, const QFont& font, Qt::Alignment alignment,
                QPoint offset);
    // The link target under a point given relative to the text's origin, as last laid out.
    [[nodiscard]] QString LinkAt(QPoint point) const;

private:
    void Layout(int width, bool wordWrap, const QFont& font, Qt::Alignment alignment);
    void Build();

    TRichText fRuns;
    QTextDocument fDocument;
    bool fBuilt = false;
};

// Numbered texts that panels show by index; a change is announced to them.
class TTextContainer : public QObject {
    Q_OBJECT
public:
    explicit TTextContainer(QObject* owner = nullptr) : QObject(owner) {}

    [[nodiscard]] Integer Count() const { return static_cast<Integer>(fItems.size()); }
    // The lines of item index; empty for an index out of range.
    [[nodiscard]] QStringList Item(Integer index) const;
    void AddItem(const QStringList& lines);
    void SetItem(Integer index, const QStringList& lines);
    void Clear();

signals:
    void Changed();

private:
    QList<QStringList> fItems;
};

} // namespace pixmend
