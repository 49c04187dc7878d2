// Texts between the stand-in and Qt. A name is bytes: what is valid UTF-8 shows as itself, and
// every other byte as "\xHH", so that two names that differ only there look different; an edit
// gives back the very bytes it was given wherever the user did not type.
#include "qt_backend.h"

#include <vector>

namespace qtwin {

namespace {

struct ShownPiece {
    QString shown;
    std::size_t start, length; // its bytes in the text
};

// The length of the valid UTF-8 sequence at `i`, or 0.
std::size_t sequenceAt(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (!length || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    unsigned char second = byte(i + 1);
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

std::vector<ShownPiece> piecesOf(std::string_view text) {
    std::vector<ShownPiece> pieces;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = sequenceAt(text, i);
        if (n) {
            pieces.push_back({QString::fromUtf8(text.data() + i, qsizetype(n)), i, n});
            i += n;
        } else {
            QString hex = QStringLiteral("%1").arg(static_cast<unsigned char>(text[i]), 2, 16, QLatin1Char('0')).toUpper();
            pieces.push_back({QStringLiteral("\\x") + hex, i, 1});
            ++i;
        }
    }
    return pieces;
}

} // namespace

QString fromAnsi(std::string_view text) {
    // Nearly every text is ASCII, or else valid UTF-8: only a byte that is neither needs pieces.
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    if (i == text.size())
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    for (std::size_t n; i < text.size() && (n = sequenceAt(text, i)) != 0;)
        i += n;
    if (i == text.size())
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString out;
    for (const ShownPiece& p : piecesOf(text))
        out += p.shown;
    return out;
}

std::string toAnsi(const QString& text) { return text.toUtf8().toStdString(); }

std::string editedAnsi(const std::string& before, const QString& now) {
    std::vector<ShownPiece> pieces = piecesOf(before);
    QString shown;
    for (const ShownPiece& p : pieces)
        shown += p.shown;
    // What is the same at both ends keeps its bytes; what lies between is what the user typed.
    qsizetype prefix = 0;
    while (prefix < shown.size() && prefix < now.size() && shown[prefix] == now[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shown.size() - prefix && suffix < now.size() - prefix &&
           shown[shown.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    // Whole pieces before the change keep their bytes, and so do whole pieces after it; a piece
    // the change cuts into is taken as the characters it showed.
    std::string head, tail;
    std::size_t first = 0;
    qsizetype at = 0;
    while (first < pieces.size() && at + pieces[first].shown.size() <= prefix) {
        head += before.substr(pieces[first].start, pieces[first].length);
        at += pieces[first].shown.size();
        ++first;
    }
    std::size_t last = pieces.size();
    qsizetype end = shown.size();
    while (last > first && end - pieces[last - 1].shown.size() >= shown.size() - suffix) {
        end -= pieces[last - 1].shown.size();
        --last;
        tail.insert(0, before.substr(pieces[last].start, pieces[last].length));
    }
    qsizetype middleEnd = now.size() - (shown.size() - end);
    return head + toAnsi(now.mid(at, middleEnd - at)) + tail;
}

} // namespace qtwin
