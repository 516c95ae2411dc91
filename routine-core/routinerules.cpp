/*
 * Byte-string helpers for routine types, names, file names and list masks. RoutineServerFileName
 * builds on RoutineFileName, and RoutineMaskPatterns splits a mask with CommaTextItems, then trims
 * each item with StripRoutineTypeSuffix.
 */
#include "routine-core/routinerules.h"

QByteArray NormalizeRoutineType(const QByteArray &text)
{
    // ".mac" and ".MACRO" both read as "MAC", but text without a leading dot is compared whole, so
    // "MACRO" gives "INT".
    QByteArray t = text.startsWith('.') ? text.mid(1, 3) : text;
    t = t.toUpper();
    if (t == kRoutineTypeMac)
        return kRoutineTypeMac;
    if (t == kRoutineTypeInc)
        return kRoutineTypeInc;
    return kRoutineTypeInt;
}

bool IsValidRoutineName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 31)
        return false;
    // The size check counts the "%", so "%" plus 30 characters is the longest name; a "%" after
    // the first byte fails here.
    for (int i = name.startsWith('%') ? 1 : 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

QByteArray RoutineFileName(const QByteArray &name)
{
    QByteArray f = name;
    // Only the first byte is mapped, so a "%" elsewhere stays in the file name.
    if (f.startsWith('%'))
        f[0] = '_';
    return f + ".m";
}

QByteArray RoutineServerFileName(const QByteArray &location, const QByteArray &name)
{
    return location + RoutineFileName(name);
}

QByteArray StripRoutineTypeSuffix(const QByteArray &text)
{
    const int dot = text.lastIndexOf('.');
    // Text without a dot comes back unchanged; ".INT" gives the empty text.
    return dot < 0 ? text : text.left(dot);
}

QList<QByteArray> CommaTextItems(const QByteArray &text)
{
    QList<QByteArray> items;
    const int n = text.size();
    auto blank = [&](int i) { return i < n && uchar(text[i]) <= ' '; };
    int i = 0;
    while (blank(i))
        ++i;
    while (i < n) {
        QByteArray item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // A doubled quote stands for one ("x""y" gives x"y); an unclosed quote takes
                    // the rest of the text.
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const int start = i;
            while (i < n && uchar(text[i]) > ' ' && text[i] != ',')
                ++i;
            // A comma right after a comma stops this loop at once, so "a,,b" yields a, an empty
            // item, and b.
            item = text.mid(start, i - start);
        }
        items.append(item);
        while (blank(i))
            ++i;
        if (i < n && text[i] == ',') {
            // Only a comma as the very last byte adds a trailing empty item; "a, " yields just a.
            if (i + 1 == n)
                items.append(QByteArray());
            do
                ++i;
            while (blank(i));
        }
    }
    return items;
}

QList<QByteArray> RoutineMaskPatterns(const QByteArray &mask)
{
    QByteArray m = mask.trimmed();
    if (m.isEmpty())
        return {"*"};
    // The replacement runs before quotes are parsed, so a ";" inside quotes also separates items.
    m.replace(';', ',');
    QList<QByteArray> patterns;
    for (const QByteArray &raw : CommaTextItems(m)) {
        const QByteArray item = StripRoutineTypeSuffix(StripRoutineTypeSuffix(raw.trimmed()));
        if (!item.isEmpty())
            patterns.append(item);
    }
    return patterns;
}
