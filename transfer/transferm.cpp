#include "transfer/transferm.h"

#include "session/mvalue.h"

namespace TransferM {

namespace {
QByteArray Num(int n) { return QByteArray::number(n); }

// `text` as one word for the shell (single quotes, an inner ' as '\''),
// then as an M string literal's contents (quotes doubled).
QByteArray ShellWordInMString(const QByteArray &text)
{
    QByteArray word = "'" + QByteArray(text).replace("'", "'\\''") + "'";
    return DoubleQuotes(word);
}
} // namespace

QByteArray FirstGlobalName()
{
    return "s oskg=$s($d(^%):\"^%\",1:$o(^%))";
}

QByteArray CollectGlobalNames(int budget)
{
    return "s oskl=\"\" f  q:oskg=\"\"  q:$zl(oskl)>" + Num(budget) + "  s oskl=oskl_oskg_\",\",oskg=$o(@oskg)";
}

QByteArray GlobalNamesReply()
{
    return "(oskg'=\"\")_\",\"_oskl";
}

QByteArray StartGlobal()
{
    return "s oskt=1,oskd=0";
}

namespace {
// Levels reached through literal references; deeper ones use indirection.
constexpr int LiteralLevels = 8;

// global(osks(1),...,osks(depth))
QByteArray LiteralNode(const QByteArray &global, int depth)
{
    if (depth == 0)
        return global;
    QByteArray ref = global + "(";
    for (int i = 1; i <= depth; ++i)
        ref += (i > 1 ? ",osks(" : "osks(") + Num(i) + ")";
    return ref + ")";
}

// "<len>:<ref><len>:<value>" of reference variable `ref` and value oskv.
QByteArray PackedNode(const QByteArray &ref, int maxValue)
{
    return "$zl(" + ref + ")_\":\"_" + ref + "_$s($zl(oskv)>" + Num(maxValue) +
           ":$zl(oskv)_\"!\",1:$zl(oskv)_\":\"_oskv)";
}
} // namespace

QByteArray CollectNodes(const QByteArray &global, int budget, int maxValue)
{
    QByteArray next = "$s(", value = "$s(";
    for (int d = 0; d <= LiteralLevels; ++d) {
        next += "oskd=" + Num(d) + ":$q(" + LiteralNode(global, d) + "),";
        if (d > 0)
            value += "oskd=" + Num(d) + ":" + LiteralNode(global, d) + ",";
    }
    next += "1:$q(@name))";
    value += "1:@oskn)";
    return "s oskr=\"\",oske=0 s:oskt&($d(" + global + ")#2) oskv=" + global + ",oskr=" + PackedNode("name", maxValue) +
           " s oskt=0 f  s:$zl(oskr)>" + Num(budget) + " oske=2 q:oske  s oskn=" + next +
           " s:oskn=\"\" oske=1 q:oske  s name=oskn,oskd=$ql(oskn) f oski=1:1:oskd s osks(oski)=$qs(oskn,oski) "
           "i oski=oskd s oskv=" + value + ",oskr=oskr_" + PackedNode("oskn", maxValue);
}

QByteArray NodesReply()
{
    return "oske_oskr";
}

QByteArray ExportInfo()
{
    return "\"OSKRE \"_$zd($h)_\" \"_$$FUNC^%T()";
}

QByteArray ImportBatchVariable()
{
    return "oskb";
}

QByteArray SetBatchNodes()
{
    return "s oskp=1,oskn=\"\" f  q:oskp>$zl(oskb)  s oskq=$zf(oskb,\":\",oskp),oskl=$ze(oskb,oskp,oskq-2),"
           "oskn=$ze(oskb,oskq,oskq+oskl-1),oskp=oskq+oskl,oskq=$zf(oskb,\":\",oskp),oskl=$ze(oskb,oskp,oskq-2),"
           "oskv=$ze(oskb,oskq,oskq+oskl-1),oskp=oskq+oskl,@oskn=oskv";
}

QByteArray FailedReference()
{
    return "$g(oskn)";
}

QByteArray LinesVariable()
{
    return "lines";
}

QByteArray NextLineVariable()
{
    return "lines($i(lines))";
}

QByteArray SetRoutineTarget(const QByteArray &name, const QByteArray &dir)
{
    return "s name=\"" + name + "\",dir=" + QuoteMString(dir);
}

QByteArray MakeRoutineFileName()
{
    return "s saveio=$io s name=dir_$tr($e(name),\"%\",\"_\")_$e(name,2,9999)_\".m\"";
}

QByteArray OpenRoutineFile()
{
    return "o name:(newversion:noreadonly)";
}

QByteArray WriteRoutineLines()
{
    return "u name x \"s n=\"\"\"\" f  s n=$o(lines(n)) q:n=\"\"\"\"  s y=$g(lines(n)) w $s(y=\"\"\"\":\"\" \"\",1:y),!\" "
           "c name u saveio";
}

QByteArray CompileToOutputFile(const QByteArray &dir, const QByteArray &file)
{
    return "zsystem \"mumps " + ShellWordInMString(dir + file + ".m") + " > /tmp/oskre\"_$j_\".output 2>&1 3>&1 \"";
}

QByteArray SendOutputFile()
{
    return "zsystem \"cat /tmp/oskre\"_$j_\".output\"";
}

QByteArray RemoveOutputFile()
{
    return "zsystem \"rm /tmp/oskre\"_$j_\".output\"";
}

QByteArray LinkRoutine(const QByteArray &dir, const QByteArray &file)
{
    return "zlink " + QuoteMString(dir + file + ".m");
}

QByteArray LoadTime()
{
    return "D INT^%T";
}

QByteArray RoutineOutputDateLine()
{
    return "\"%RO on \"_$ZDATE($H,\"DD MON YEAR\",\"Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec\")_\"  \"_%TIM";
}

} // namespace TransferM
