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
    return "s oskt=1";
}

QByteArray CollectNodes(int budget, int maxValue)
{
    return "s oskr=\"\",oske=0 f  s:$zl(oskr)>" + Num(budget) +
           " oske=2 q:oske  s oskn=$s(oskt:name,1:$q(@name)) s:oskn=\"\" oske=1 q:oske  "
           "s name=oskn,oskd=$s(oskt:$d(@oskn)#2,1:1),oskt=0 i oskd s oskv=$g(@oskn),"
           "oskr=oskr_$zl(oskn)_\":\"_oskn_$s($zl(oskv)>" + Num(maxValue) +
           ":$zl(oskv)_\"!\",1:$zl(oskv)_\":\"_oskv)";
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
