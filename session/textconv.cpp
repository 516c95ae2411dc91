#include "session/textconv.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <string>
#include <unordered_map>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

QString g_connectionEncoding = QStringLiteral("Ansi");
bool g_passThroughText = false;

// The name with case and "-" taken out: "koi-8" and "KOI8" compare equal.
QString NormalizedName(const QString &name)
{
    QString n = name.trimmed().toUpper();
    n.remove(QLatin1Char('-'));
    return n;
}

// ICU's name for the system's ANSI code page. Windows has one; elsewhere the
// locale's character set stands in, and CP1252 when that is UTF-8 or tells
// nothing (plain ASCII of the C locale, or no answer).
std::string AnsiConverterName()
{
#ifdef _WIN32
    return "windows-" + std::to_string(GetACP());
#else
    const char *def = ucnv_getDefaultName();
    if (!def || !*def)
        return "windows-1252";
    UErrorCode status = U_ZERO_ERROR;
    UConverter *probe = ucnv_open(def, &status);
    if (U_FAILURE(status) || !probe)
        return "windows-1252";
    const std::string canonical = ucnv_getName(probe, &status);
    ucnv_close(probe);
    if (ucnv_compareNames(canonical.c_str(), "UTF-8") == 0 || ucnv_compareNames(canonical.c_str(), "US-ASCII") == 0)
        return "windows-1252";
    return canonical;
#endif
}

// Names to try for a normalized encoding name, best first.
std::vector<std::string> CandidateNames(const QString &normalized, const QString &original)
{
    if (normalized == QLatin1String("ANSI"))
        return {AnsiConverterName()};
    if (normalized == QLatin1String("KOI8"))
        return {"KOI8-R"};
    if (normalized.startsWith(QLatin1String("CP"))) {
        bool ok = false;
        normalized.mid(2).toInt(&ok);
        if (ok) {
            const std::string digits = normalized.mid(2).toStdString();
            return {"windows-" + digits, "cp" + digits, "ibm-" + digits};
        }
    }
    return {original.trimmed().toStdString()};
}

// One opened converter per encoding. A converter is not thread-safe, so each
// thread keeps its own cache (the programs use only one).
struct TCodec {
    UConverter *cnv = nullptr;  // nullptr: UTF-8 itself, or an unknown name
    bool known = false;         // false: the converter does not know the name
    bool asciiSafe = false;     // bytes 0..127 mean the same as in ASCII
    QString icuName;
    ~TCodec()
    {
        if (cnv)
            ucnv_close(cnv);
    }
};

bool MapsAsciiToItself(UConverter *cnv)
{
    char bytes[128];
    for (int i = 0; i < 128; ++i)
        bytes[i] = char(i);
    UChar out[256];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(cnv);
    const int32_t n = ucnv_toUChars(cnv, out, 256, bytes, 128, &status);
    ucnv_resetToUnicode(cnv);
    if (U_FAILURE(status) || n != 128)
        return false;
    for (int i = 0; i < 128; ++i)
        if (out[i] != UChar(i))
            return false;
    return true;
}

struct TCodecCache {
    std::unordered_map<std::u16string, std::unique_ptr<TCodec>> codecs;
    UConverter *utf8 = nullptr;
    QString lastName;
    TCodec *last = nullptr;

    ~TCodecCache()
    {
        if (utf8)
            ucnv_close(utf8);
    }

    UConverter *Utf8()
    {
        if (!utf8) {
            UErrorCode status = U_ZERO_ERROR;
            utf8 = ucnv_open("UTF-8", &status);
            // Bad UTF-8 on the local side becomes U+FFFD, then the target's "?".
        }
        return utf8;
    }

    TCodec *Find(const QString &name)
    {
        if (last && name == lastName)
            return last;
        const QString normalized = NormalizedName(name);
        const std::u16string key(reinterpret_cast<const char16_t *>(normalized.utf16()), normalized.size());
        auto it = codecs.find(key);
        if (it == codecs.end()) {
            auto codec = std::make_unique<TCodec>();
            if (normalized.isEmpty() || normalized == QLatin1String("UTF8")) {
                codec->known = true;
                codec->icuName = QStringLiteral("UTF-8");
            } else {
                for (const std::string &candidate : CandidateNames(normalized, name)) {
                    UErrorCode status = U_ZERO_ERROR;
                    UConverter *cnv = ucnv_open(candidate.c_str(), &status);
                    if (U_FAILURE(status) || !cnv)
                        continue;
                    const char *canonical = ucnv_getName(cnv, &status);
                    if (canonical && ucnv_compareNames(canonical, "UTF-8") == 0) {
                        ucnv_close(cnv);  // UTF-8 by another name: nothing to convert
                        codec->known = true;
                        codec->icuName = QStringLiteral("UTF-8");
                        break;
                    }
                    // Characters the encoding lacks become "?", visible in the
                    // server's text (the default SUB byte 0x1A is invisible).
                    UErrorCode subStatus = U_ZERO_ERROR;
                    ucnv_setSubstChars(cnv, "?", 1, &subStatus);
                    codec->cnv = cnv;
                    codec->known = true;
                    codec->asciiSafe = MapsAsciiToItself(cnv);
                    codec->icuName = QString::fromLatin1(canonical ? canonical : candidate.c_str());
                    break;
                }
            }
            it = codecs.emplace(key, std::move(codec)).first;
        }
        lastName = name;
        last = it->second.get();
        return last;
    }
};

TCodecCache &Cache()
{
    thread_local TCodecCache cache;
    return cache;
}

bool IsAscii(const QByteArray &text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Converts `text` from one converter to the other with ICU's pivot through
// UTF-16; the output grows as needed.
QByteArray Convert(UConverter *from, UConverter *to, const QByteArray &text, int growth)
{
    if (text.isEmpty())
        return QByteArray();
    QByteArray out;
    out.resize(qsizetype(text.size()) * growth + 16);
    UChar pivot[1024];
    UChar *pivotSource = pivot;
    UChar *pivotTarget = pivot;
    const char *source = text.constData();
    const char *sourceLimit = source + text.size();
    char *target = out.data();
    bool reset = true;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        char *targetLimit = out.data() + out.size();
        ucnv_convertEx(to, from, &target, targetLimit, &source, sourceLimit, pivot, &pivotSource, &pivotTarget,
                       pivot + 1024, reset, true, &status);
        reset = false;
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            const qsizetype used = target - out.data();
            out.resize(out.size() * 2);
            target = out.data() + used;
            continue;
        }
        if (U_FAILURE(status))
            return text;  // not expected with substitution on; keep the text rather than lose it
        break;
    }
    out.resize(target - out.data());
    return out;
}

// An ICU converter owned by its scope.
struct TOwnedConverter {
    UConverter *cnv = nullptr;
    explicit TOwnedConverter(const char *name)
    {
        UErrorCode status = U_ZERO_ERROR;
        cnv = ucnv_open(name, &status);
        if (U_FAILURE(status))
            cnv = nullptr;
        if (!cnv)
            return;
        // Stop at the first thing that has no conversion instead of substituting.
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    ~TOwnedConverter()
    {
        if (cnv)
            ucnv_close(cnv);
    }
    TOwnedConverter(const TOwnedConverter &) = delete;
    TOwnedConverter &operator=(const TOwnedConverter &) = delete;
};

// Appends the conversion of `length` bytes at `source` to `out`; false when
// a character could not be converted (the converters then hold it).
bool AppendConverted(UConverter *from, UConverter *to, const char *source, qsizetype length, QByteArray &out)
{
    const char *sourceLimit = source + length;
    UChar pivot[1024];
    UChar *pivotSource = pivot;
    UChar *pivotTarget = pivot;
    qsizetype used = out.size();
    out.resize(used + length * 4 + 16);
    char *target = out.data() + used;
    bool reset = true;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, sourceLimit, pivot, &pivotSource,
                       &pivotTarget, pivot + 1024, reset, true, &status);
        reset = false;
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            used = target - out.data();
            out.resize(out.size() * 2);
            target = out.data() + used;
            continue;
        }
        out.resize(target - out.data());
        return U_SUCCESS(status);
    }
}

// The encoding as the user named it; "Ansi" with the code page it stands for.
std::string EncodingDisplayName(const QString &encoding)
{
    std::string name = encoding.trimmed().toStdString();
    if (NormalizedName(encoding) == QLatin1String("ANSI"))
        name += " (" + AnsiConverterName() + ")";
    return name;
}

// What stopped a checked conversion: the character `to` has no form for, or
// the bytes `from` found no character in.
std::string UnconvertibleReason(UConverter *from, UConverter *to, const std::string &fromName,
                                const std::string &toName)
{
    UChar chars[8];
    int8_t count = 8;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getInvalidUChars(to, chars, &count, &status);
    if (U_SUCCESS(status) && count > 0) {
        const QString character = QString::fromUtf16(reinterpret_cast<const char16_t *>(chars), count);
        const char32_t code = character.toUcs4().value(0);
        return "the character \"" + character.toStdString() + "\" (U+"
               + QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0')).toStdString()
               + ") has no form in " + toName;
    }
    char bytes[32];
    count = 32;
    status = U_ZERO_ERROR;
    ucnv_getInvalidChars(from, bytes, &count, &status);
    if (U_SUCCESS(status) && count > 0)
        return "the bytes " + QByteArray(bytes, count).toHex(' ').toUpper().toStdString() + " are no character of "
               + fromName;
    return "the text cannot be converted from " + fromName + " to " + toName;
}

// The checked conversion between UTF-8 and `encoding`, line by line (an LF is
// the same byte in every server encoding and never part of a character).
QByteArray ConvertChecked(const QByteArray &text, const QString &encoding, bool toServer)
{
    TCodec *codec = Cache().Find(encoding);
    if (!codec->cnv || (codec->asciiSafe && IsAscii(text)))
        return text;
    TOwnedConverter utf8("UTF-8");
    TOwnedConverter other(codec->icuName.toLatin1().constData());
    if (!utf8.cnv || !other.cnv)
        throw ETextConversion(1, "no converter for " + EncodingDisplayName(encoding));
    UConverter *from = toServer ? utf8.cnv : other.cnv;
    UConverter *to = toServer ? other.cnv : utf8.cnv;
    QByteArray out;
    out.reserve(text.size() + 16);
    int line = 1;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = text.indexOf('\n', start);
        const qsizetype end = lf < 0 ? text.size() : lf;
        if (end > start && !AppendConverted(from, to, text.constData() + start, end - start, out)) {
            const std::string name = EncodingDisplayName(encoding);
            throw ETextConversion(line, UnconvertibleReason(from, to, toServer ? "UTF-8" : name,
                                                            toServer ? name : "UTF-8"));
        }
        if (lf < 0)
            break;
        out += '\n';
        start = lf + 1;
        ++line;
    }
    return out;
}

}  // namespace

ETextConversion::ETextConversion(int line, const std::string &reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), Line(line), Reason(reason)
{
}

QByteArray LocalToServerChecked(const QByteArray &text, TUnconvertible unconvertible)
{
    if (g_passThroughText)
        return text;
    if (unconvertible == TUnconvertible::Replace)
        return Utf8ToEncoding(text, g_connectionEncoding);
    return ConvertChecked(text, g_connectionEncoding, true);
}

QByteArray ServerToLocalChecked(const QByteArray &text, TUnconvertible unconvertible)
{
    if (g_passThroughText)
        return text;
    if (unconvertible == TUnconvertible::Replace)
        return EncodingToUtf8(text, g_connectionEncoding);
    return ConvertChecked(text, g_connectionEncoding, false);
}

QString ConnectionEncoding() { return g_connectionEncoding; }
void SetConnectionEncoding(const QString &encoding) { g_connectionEncoding = encoding; }
bool PassThroughText() { return g_passThroughText; }
void SetPassThroughText(bool passThrough) { g_passThroughText = passThrough; }

QByteArray EncodingToUtf8(const QByteArray &text, const QString &encoding)
{
    TCodecCache &cache = Cache();
    TCodec *codec = cache.Find(encoding);
    if (!codec->cnv || (codec->asciiSafe && IsAscii(text)))
        return text;
    return Convert(codec->cnv, cache.Utf8(), text, 3);
}

QByteArray Utf8ToEncoding(const QByteArray &text, const QString &encoding)
{
    TCodecCache &cache = Cache();
    TCodec *codec = cache.Find(encoding);
    if (!codec->cnv || (codec->asciiSafe && IsAscii(text)))
        return text;
    return Convert(cache.Utf8(), codec->cnv, text, ucnv_getMaxCharSize(codec->cnv));
}

QByteArray ServerToLocal(const QByteArray &text)
{
    return g_passThroughText ? text : EncodingToUtf8(text, g_connectionEncoding);
}

QByteArray LocalToServer(const QByteArray &text)
{
    return g_passThroughText ? text : Utf8ToEncoding(text, g_connectionEncoding);
}

const QStringList &EncodingList()
{
    static const QStringList list = {
        QStringLiteral("UTF-8"),  QStringLiteral("Ansi"),       QStringLiteral("CP1250"),     QStringLiteral("CP1251"),
        QStringLiteral("CP1252"), QStringLiteral("CP1253"),     QStringLiteral("CP1254"),     QStringLiteral("CP1255"),
        QStringLiteral("CP1256"), QStringLiteral("CP1257"),     QStringLiteral("CP1258"),     QStringLiteral("CP437"),
        QStringLiteral("CP850"),  QStringLiteral("CP852"),      QStringLiteral("CP866"),      QStringLiteral("CP874"),
        QStringLiteral("CP932"),  QStringLiteral("CP936"),      QStringLiteral("CP949"),      QStringLiteral("CP950"),
        QStringLiteral("ISO-8859-1"), QStringLiteral("ISO-8859-2"), QStringLiteral("KOI-8"),
    };
    return list;
}

bool SameEncodingName(const QString &a, const QString &b)
{
    return NormalizedName(a) == NormalizedName(b);
}

bool IsKnownEncoding(const QString &encoding)
{
    return Cache().Find(encoding)->known;
}

QString ConverterName(const QString &encoding)
{
    TCodec *codec = Cache().Find(encoding);
    return codec->cnv ? codec->icuName : QString();
}
