// Parsing of the panel markup into styled runs, their layout and drawing, the text container.
#include "app/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace pixmend {

// Turns plain text or simple HTML into a flat list of styled runs, and these into a QTextDocument
// that is measured, painted and searched for links. THtmlParser walks the text once with a stack
// of open styles and emits runs through Append; a run holding just a newline stands for a line
// break. TParsedText keeps the runs and builds the document only when Layout needs it, which
// Measure and Render both call first, while LinkAt uses what the last layout left. TTextContainer
// holds source lines and signals changes. The comparison here leaves out Text, as it decides which
// neighbouring runs may merge.
bool TRichRun::SameStyle(const TRichRun& other) const {
    return Bold == other.Bold && Italic == other.Italic && Underline == other.Underline &&
           StrikeOut == other.StrikeOut && Color == other.Color && Size == other.Size &&
           Face == other.Face && Href == other.Href;
}

namespace {

const QString kLineBreak = QStringLiteral("\n");

// Appends text in a style, merging with the last run when the style is the same.
void Append(TRichText& runs, const TRichRun& style, const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // Line breaks are kept out of merging in both directions, because Build starts a block for
    // each break run and Paragraph counts them one by one. "a" followed by "b" in one style
    // becomes a single run "ab".
    if (text != kLineBreak && !runs.empty() && runs.back().Text != kLineBreak &&
        runs.back().SameStyle(style)) {
        runs.back().Text += text;
        return;
    }
    TRichRun run = style;
    run.Text = text;
    runs.push_back(std::move(run));
}

TRichRun LineBreakRun() {
    TRichRun run;
    run.Text = kLineBreak;
    return run;
}

// The no-break space is left out on purpose, so it survives where ordinary white space is
// collapsed.
bool IsSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool IsAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiAlnum(QChar c) {
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// A tag as read from the text; Parse continues at End.
struct TTag {
    QString Name; // lower case
    bool Closing = false;
    std::vector<std::pair<QString, QString>> Attributes; // names lower case
    qsizetype End = 0;                                   // index after the ">"

    // The first of several equal names wins. A missing attribute and an empty one both give an
    // empty text, and callers treat them alike.
    [[nodiscard]] QString Attribute(const QString& name) const {
        for (const auto& [key, value] : Attributes) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }
};

// Reads a tag starting at the "<" at pos; nullopt when none starts there.
std::optional<TTag> ReadTag(const QString& s, qsizetype pos) {
    // When this returns nullopt, Parse shows the "<" as ordinary text and goes on with the next
    // character.
    const qsizetype n = s.size();
    qsizetype i = pos + 1;
    TTag tag;
    if (i < n && s[i] == u'/') {
        tag.Closing = true;
        ++i;
    }
    // The name must follow directly, so "a < b" and "1<2" are not taken for tags.
    if (i >= n || !IsAsciiLetter(s[i])) {
        return std::nullopt;
    }
    const qsizetype nameStart = i;
    while (i < n && IsAsciiAlnum(s[i])) {
        ++i;
    }
    tag.Name = s.mid(nameStart, i - nameStart).toLower();
    while (i < n) {
        const QChar c = s[i];
        if (c == u'>') {
            tag.End = i + 1;
            return tag;
        }
        // Skipping "/" here makes "<br/>" an opening "br"; only a slash right after "<" marks a
        // closing tag.
        if (IsSpace(c) || c == u'/') {
            ++i;
            continue;
        }
        const qsizetype keyStart = i;
        // A stray "=" gives an empty key but is consumed just below, so the outer loop advances on
        // every pass.
        while (i < n && !IsSpace(s[i]) && s[i] != u'=' && s[i] != u'>' && s[i] != u'/') {
            ++i;
        }
        QString key = s.mid(keyStart, i - keyStart).toLower();
        QString value;
        while (i < n && IsSpace(s[i])) {
            ++i;
        }
        if (i < n && s[i] == u'=') {
            ++i;
            while (i < n && IsSpace(s[i])) {
                ++i;
            }
            if (i < n && (s[i] == u'"' || s[i] == u'\'')) {
                const QChar quote = s[i];
                // Inside quotes a ">" belongs to the value. Without the closing quote the whole
                // tag is rejected.
                const qsizetype close = s.indexOf(quote, i + 1);
                if (close < 0) {
                    return std::nullopt;
                }
                value = s.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                // An unquoted value keeps its slashes, as addresses need them: href=a/b gives
                // "a/b".
                while (i < n && !IsSpace(s[i]) && s[i] != u'>') {
                    ++i;
                }
                value = s.mid(valueStart, i - valueStart);
            }
        }
        tag.Attributes.emplace_back(std::move(key), std::move(value));
    }
    // The text ended before a ">".
    return std::nullopt;
}

struct TEntity {
    QString Text;
    qsizetype End = 0;
};

QString FromCodePoint(Int64 code) {
    // Zero, surrogates and numbers beyond the Unicode range show as the replacement character.
    // Valid points above 0xFFFF become a surrogate pair in the string.
    if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return QString(QChar(0xFFFD));
    }
    const auto point = static_cast<char32_t>(code);
    return QString::fromUcs4(&point, 1);
}

// Reads an entity starting at the "&" at pos; nullopt when it is none we know.
std::optional<TEntity> ReadEntity(const QString& s, qsizetype pos) {
    const qsizetype semicolon = s.indexOf(u';', pos + 1);
    constexpr qsizetype kLongestEntity = 10;
    // Between 1 and 10 characters may stand before the semicolon, so a lone "&" in running text
    // does not pair up with a semicolon far behind it. "#x1F600" has 7.
    if (semicolon < 0 || semicolon - pos - 1 > kLongestEntity || semicolon == pos + 1) {
        return std::nullopt;
    }
    const QString body = s.mid(pos + 1, semicolon - pos - 1);
    if (body.startsWith(u'#')) {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        // "#x41" leaves "41", read in base 16 as 65; "#65" leaves "65" in base 10. Both give "A".
        const QString digits = body.mid(hex ? 2 : 1);
        bool ok = false;
        const qlonglong code = digits.toLongLong(&ok, hex ? 16 : 10);
        // toLongLong would also accept a sign or surrounding blanks, so the characters are checked
        // separately and "&#+65;" stays plain text.
        if (!ok || digits.isEmpty() ||
            !std::all_of(digits.begin(), digits.end(), [](QChar c) { return IsAsciiAlnum(c); })) {
            return std::nullopt;
        }
        return TEntity{FromCodePoint(code), semicolon + 1};
    }
    static const std::array<std::pair<const char16_t*, char16_t>, 6> kNamed{{
        {u"amp", u'&'},
        {u"lt", u'<'},
        {u"gt", u'>'},
        {u"quot", u'"'},
        {u"apos", u'\''},
        {u"nbsp", u'\u00A0'},
    }};
    // Names match in any case, so "&AMP;" works as well.
    for (const auto& [name, ch] : kNamed) {
        if (body.compare(QStringView(name), Qt::CaseInsensitive) == 0) {
            return TEntity{QString(QChar(ch)), semicolon + 1};
        }
    }
    return std::nullopt;
}

// The HTML font sizes 1 to 7 in points.
Integer FontSizePoints(const QString& value, Integer current) {
    static constexpr std::array<Integer, 7> kPoints{8, 10, 12, 14, 18, 24, 36};
    bool ok = false;
    const QString trimmed = value.trimmed();
    const int number = trimmed.toInt(&ok);
    // A value that is no whole number leaves the size as it was.
    if (!ok) {
        return current;
    }
    const bool relative = trimmed.startsWith(u'+') || trimmed.startsWith(u'-');
    // A signed value counts from level 3, not from the surrounding size: "+2" is level 5, 18
    // points, and "-4" gives -1, which is clamped to level 1, 8 points.
    const int level = std::clamp(relative ? 3 + number : number, 1, 7);
    return kPoints.at(static_cast<std::size_t>(level - 1));
}

// Tag names that style their content, with the names they stand for.
QString StyleTagName(const QString& name) {
    // Mapping synonyms to one name lets "</b>" close a "<strong>". An empty result tells the
    // parser to ignore the tag while its content still shows.
    if (name == u"strong") {
        return QStringLiteral("b");
    }
    if (name == u"em") {
        return QStringLiteral("i");
    }
    if (name == u"strike") {
        return QStringLiteral("s");
    }
    if (name == u"b" || name == u"i" || name == u"u" || name == u"s" || name == u"font" ||
        name == u"a") {
        return name;
    }
    return {};
}

TRichRun Styled(const TRichRun& outer, const QString& name, const TTag& tag) {
    // Starts from the enclosing style and changes only what the tag says, so nested tags add up.
    TRichRun style = outer;
    if (name == u"b") {
        style.Bold = true;
    } else if (name == u"i") {
        style.Italic = true;
    } else if (name == u"u") {
        style.Underline = true;
    } else if (name == u"s") {
        style.StrikeOut = true;
    } else if (name == u"font") {
        const QString color = tag.Attribute(QStringLiteral("color")).trimmed();
        // An unknown colour keeps the one inherited from outside.
        if (QColor::isValidColor(color)) {
            style.Color = QColor(color);
        }
        const QString size = tag.Attribute(QStringLiteral("size"));
        if (!size.isEmpty()) {
            style.Size = FontSizePoints(size, style.Size);
        }
        const QString face = tag.Attribute(QStringLiteral("face")).trimmed();
        if (!face.isEmpty()) {
            style.Face = face;
        }
    } else if (name == u"a") {
        // Overwritten even when empty, so an "a" without href nested in a link is not part of that
        // link. Only a real target adds the underline and the blue.
        style.Href = tag.Attribute(QStringLiteral("href"));
        if (!style.Href.isEmpty()) {
            style.Underline = true;
            style.Color = QColor(Qt::blue);
        }
    }
    return style;
}

class THtmlParser {
public:
    TRichText Parse(const QString& s) {
        // The nameless bottom entry holds the default style. Closing tags do not remove it, so the
        // stack has a top throughout the parse.
        fStack.push_back({QString(), TRichRun{}});
        qsizetype i = 0;
        const qsizetype n = s.size();
        while (i < n) {
            const QChar c = s[i];
            if (c == u'<') {
                if (s.mid(i, 4) == u"<!--") {
                    const qsizetype close = s.indexOf(QStringLiteral("-->"), i + 4);
                    // An unclosed comment swallows the rest of the text.
                    i = close < 0 ? n : close + 3;
                    continue;
                }
                if (const auto tag = ReadTag(s, i)) {
                    Tag(*tag);
                    i = tag->End;
                    continue;
                }
                Text(QStringLiteral("<"));
                ++i;
            } else if (c == u'&') {
                if (const auto entity = ReadEntity(s, i)) {
                    // The decoded character goes straight to the output and is not parsed again,
                    // so "&lt;b&gt;" shows as "<b>".
                    Text(entity->Text);
                    i = entity->End;
                    continue;
                }
                Text(QStringLiteral("&"));
                ++i;
            } else if (IsSpace(c)) {
                // Only noted here, since whether the space shows depends on what follows. The
                // first white space fixes the style, so in "a <u>b</u>" the space is not
                // underlined.
                if (!fPendingSpace) {
                    fPendingSpace = true;
                    fSpaceStyle = fStack.back().Style;
                }
                ++i;
            } else {
                // Takes at least one character and runs up to the next one with a meaning of its
                // own.
                qsizetype end = i + 1;
                while (end < n && s[end] != u'<' && s[end] != u'&' && !IsSpace(s[end])) {
                    ++end;
                }
                Text(s.mid(i, end - i));
                i = end;
            }
        }
        // White space still pending at the end is dropped. The runs are moved out, leaving the
        // parser without them, so ParseHtmlText uses a fresh one per call.
        return std::move(fRuns);
    }

private:
    struct TOpen {
        QString Name;
        TRichRun Style;
    };

    [[nodiscard]] bool AtLineStart() const {
        return fRuns.empty() || fRuns.back().Text == kLineBreak;
    }

    void Text(const QString& text) {
        // White space at the start of a line is dropped; elsewhere any amount of it yields one
        // space.
        if (fPendingSpace && !AtLineStart()) {
            Append(fRuns, fSpaceStyle, QStringLiteral(" "));
        }
        fPendingSpace = false;
        Append(fRuns, fStack.back().Style, text);
    }

    void Break() {
        // Forgetting the pending space keeps it from ending up at the end of the line or the start
        // of the next.
        fPendingSpace = false;
        fRuns.push_back(LineBreakRun());
    }

    // Ends the paragraph in hand with one blank line unless the text has not started yet.
    void Paragraph() {
        fPendingSpace = false;
        if (fRuns.empty()) {
            return;
        }
        // Tops the breaks up to two: text gets both, one existing break gets one more, two get
        // none. That way "</p><p>" leaves one blank line and not two.
        const auto n = fRuns.size();
        const bool oneBreak = fRuns.back().Text == kLineBreak;
        const bool twoBreaks = oneBreak && n >= 2 && fRuns[n - 2].Text == kLineBreak;
        if (!oneBreak) {
            Break();
        }
        if (!twoBreaks) {
            Break();
        }
    }

    void Tag(const TTag& tag) {
        if (tag.Name == u"br") {
            if (!tag.Closing) {
                Break();
            }
            return;
        }
        // Opening and closing tags act alike, so a paragraph left unclosed still separates.
        if (tag.Name == u"p") {
            Paragraph();
            return;
        }
        const QString name = StyleTagName(tag.Name);
        if (name.isEmpty()) {
            return;
        }
        if (!tag.Closing) {
            // An unclosed style stays in force until an enclosing tag is closed or the text ends.
            fStack.push_back({name, Styled(fStack.back().Style, name, tag)});
            return;
        }
        // Searches from the innermost tag outwards and also drops what was opened inside the
        // match: in "<b><i>x</b>y" the y is plain. A closing tag without a partner changes
        // nothing, and stopping at 1 protects the bottom entry.
        for (auto k = fStack.size() - 1; k >= 1; --k) {
            if (fStack[k].Name == name) {
                fStack.resize(k);
                return;
            }
        }
    }

    std::vector<TOpen> fStack;
    TRichText fRuns;
    // A run of white space shows as one space in the style where it began.
    bool fPendingSpace = false;
    TRichRun fSpaceStyle;
};

} // namespace

TRichText ParsePlainText(const QStringList& lines) {
    TRichText runs;
    // Breaks go between lines, not after the last one. An empty line adds no run of its own, so
    // two breaks meet and show as a blank line.
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (k > 0) {
            runs.push_back(LineBreakRun());
        }
        Append(runs, TRichRun{}, lines[k]);
    }
    return runs;
}

TRichText ParseHtmlText(const QStringList& lines) {
    // The newline used for joining is white space to the parser, so lines flow together and only
    // "br" and "p" break them.
    return THtmlParser().Parse(lines.join(u'\n'));
}

TRichText ParseText(TTextParser parser, const QStringList& lines) {
    return parser == TTextParser::HTML ? ParseHtmlText(lines) : ParsePlainText(lines);
}

TParsedText::TParsedText() {
    // Without a margin the document's size is that of the text, which Measure relies on.
    fDocument.setDocumentMargin(0);
    fDocument.setUndoRedoEnabled(false);
}

void TParsedText::SetText(const TRichText& runs) {
    fRuns = runs;
    // The document is rebuilt at the next layout, so several texts set in a row cost one build.
    fBuilt = false;
}

void TParsedText::Build() {
    fDocument.clear();
    QTextCursor cursor(&fDocument);
    for (const TRichRun& run : fRuns) {
        if (run.Text == kLineBreak) {
            // A cleared document already has one empty block, so breaks only need to add the
            // following ones.
            cursor.insertBlock();
            continue;
        }
        // A fresh format per run keeps one run's style out of the next. Whatever is left unset,
        // such as an invalid colour or a size of 0, falls back to the default font and to the
        // foreground given to Render.
        QTextCharFormat format;
        if (run.Bold) {
            format.setFontWeight(QFont::Bold);
        }
        format.setFontItalic(run.Italic);
        format.setFontUnderline(run.Underline);
        format.setFontStrikeOut(run.StrikeOut);
        if (run.Color.isValid()) {
            format.setForeground(run.Color);
        }
        if (run.Size > 0) {
            format.setFontPointSize(run.Size);
        }
        if (!run.Face.isEmpty()) {
            format.setFontFamilies({run.Face});
        }
        if (!run.Href.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.Href);
        }
        cursor.insertText(run.Text, format);
    }
    fBuilt = true;
}

void TParsedText::Layout(int width, bool wordWrap, const QFont& font, Qt::Alignment alignment) {
    // Only new runs or another font need a rebuild; a change of width or alignment is handled
    // below on the existing document.
    if (!fBuilt || fDocument.defaultFont() != font) {
        fDocument.setDefaultFont(font);
        Build();
    }
    QTextOption option = fDocument.defaultTextOption();
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(alignment);
    // Setting the option or the width makes the document lay itself out again, so both are skipped
    // when nothing changed and repeated painting stays cheap.
    if (option.wrapMode() != fDocument.defaultTextOption().wrapMode() ||
        option.alignment() != fDocument.defaultTextOption().alignment()) {
        fDocument.setDefaultTextOption(option);
    }
    // A text width of -1 tells QTextDocument not to limit lines. With wrapping on, a width of 0 or
    // less is raised to 1 so that it is not taken for that.
    const qreal textWidth = wordWrap ? std::max(width, 1) : -1;
    if (fDocument.textWidth() != textWidth) {
        fDocument.setTextWidth(textWidth);
    }
}

QRect TParsedText::Measure(const QRect& rect, bool wordWrap, const QFont& font,
                           Qt::Alignment alignment) {
    Layout(rect.width(), wordWrap, font, alignment);
    const QSizeF size = fDocument.size();
    // Wrapped text reports the width it was given, unwrapped text that of its longest line.
    // Rounding up keeps the last partial pixel: 80.2 becomes 81.
    const int width =
        wordWrap ? std::max(rect.width(), 0) : static_cast<int>(std::ceil(fDocument.idealWidth()));
    return {rect.topLeft(), QSize(width, static_cast<int>(std::ceil(size.height())))};
}

void TParsedText::Render(QPainter& painter, const QRect& rect, bool wordWrap,
                         const QColor& background, const QColor& foreground, const QFont& font,
                         Qt::Alignment alignment, QPoint offset) {
    Layout(rect.width(), wordWrap, font, alignment);
    painter.save();
    painter.fillRect(rect, background);
    // Intersecting keeps a clip the caller has already set. It must precede the translation,
    // because rect is in the caller's coordinates.
    painter.setClipRect(rect, Qt::IntersectClip);
    const QPoint origin = rect.topLeft() + offset;
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, foreground);
    // The layout expects the clip in document coordinates. For a rect at (10, 20) and an offset of
    // (0, -30) the origin is (10, -10), so the visible part starts at (0, 30) in the document.
    context.clip = QRectF(rect.translated(-origin));
    fDocument.documentLayout()->draw(&painter, context);
    painter.restore();
}

// The point is relative to the document's top left corner, so a caller has to subtract the rect's
// corner and the offset used in Render. After SetText the result is empty until the next layout.
QString TParsedText::LinkAt(QPoint point) const {
    if (!fBuilt) {
        return {};
    }
    return fDocument.documentLayout()->anchorAt(point);
}

QStringList TTextContainer::Item(Integer index) const {
    // A bad index gives an empty list, the same as an item without lines.
    if (index < 0 || index >= Count()) {
        return {};
    }
    return fItems.at(index);
}

void TTextContainer::AddItem(const QStringList& lines) {
    fItems.append(lines);
    // Emitted after the change, so that receivers see the new content.
    emit Changed();
}

void TTextContainer::SetItem(Integer index, const QStringList& lines) {
    // A bad index changes nothing and sends no signal.
    if (index < 0 || index >= Count()) {
        return;
    }
    fItems[index] = lines;
    emit Changed();
}

void TTextContainer::Clear() {
    fItems.clear();
    // Sent even when the container was already empty.
    emit Changed();
}

} // namespace pixmend
