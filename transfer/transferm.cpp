#include "transfer/transferm.h"

#include "session/mvalue.h"

namespace TransferM {

namespace {
QByteArray Num(int n) { return QByteArray::number(n); }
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

QByteArray CanonicalName(const QByteArray &ref)
{
    return "$na(" + ref + ")";
}

QByteArray StartGlobal()
{
    return "s name=$na(@name),oskt=$d(@name)#2,oskd=$ql(name) f oski=1:1:$s(oskd>8:oskd,1:8) s:oski'>oskd "
           "osks(oski)=$qs(name,oski) s:oski'>8 osky(oski)=$p(osky,$c(10),oski)";
}

namespace {
// Levels reached through literal references; deeper ones use indirection.
constexpr int LiteralLevels = 8;
// Values longer than this go out as bytes: $ZWRITE of them could pass the
// longest M string.
constexpr int LongestZwrite = 200000;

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

// Takes the value of node oskn and adds the node to the chunk oskr. A value
// text of more than 32,000 bytes goes out on its own, never appended: with
// the chunk before it, it could pass the longest string. Sends the chunk
// when it has passed ChunkBytes; oskc counts the bytes sent. GT.M copies the
// whole string on each append, so a small chunk costs less a node.
constexpr int ChunkBytes = 4000;
QByteArray AppendNode(const QByteArray &value, TValueForm form, int maxValue)
{
    // Postconditions, not IF: the line goes on after the node (to its run
    // of siblings).
    const QByteArray full = "$zl(oskr)>" + Num(ChunkBytes);
    const QByteArray send = " d:" + full + " wo^%srv(oskr) s:" + full + " oskc=oskc+$zl(oskr),oskr=\"\"";
    if (form == TValueForm::ZwrUtf8)
        return "s oskv=" + value + ",oskw=$s($zl(oskv)>" + Num(LongestZwrite) +
               ":\"\",1:$zwrite(oskv)),oskh=$s(oskw=\"\":$zl(oskv)_\":\",1:$zl(oskw)_\"=\"),"
               "oskx=$s(oskw=\"\":oskv,1:oskw),oskr=oskr_$zl(oskn)_\":\"_oskn_oskh "
               "s:$zl(oskx)'>32000 oskr=oskr_oskx,oskx=\"\" "
               "s:$zl(oskx) oskc=oskc+$zl(oskr)+$zl(oskx) d:$zl(oskx) wo^%srv(oskr),wo^%srv(oskx) "
               "s:$zl(oskx) oskr=\"\",oskx=\"\"" +
               send;
    // Values up to maxValue bytes, longer ones as "<len>!" alone.
    const QByteArray big = "oskl>32000&(oskl'>" + Num(maxValue) + ")";
    return "s oskv=" + value + ",oskl=$zl(oskv) s:oskl'>32000 oskr=oskr_$zl(oskn)_\":\"_oskn_oskl_\":\"_oskv"
           " s:oskl>" + Num(maxValue) + " oskr=oskr_$zl(oskn)_\":\"_oskn_oskl_\"!\""
           " d:" + big + " wo^%srv(oskr_$zl(oskn)_\":\"_oskn_oskl_\":\"),wo^%srv(oskv)"
           " s:" + big + " oskc=oskc+$zl(oskr)+oskl,oskr=\"\"" + send;
}
} // namespace

namespace {
// The reference of the node `sub` (the loop variable oskz) in the run of
// depth `depth`: global(osks(1),...,osks(depth-1),oskz).
QByteArray RunNode(const QByteArray &global, int depth)
{
    return depth == 1 ? global + "(oskz)" : LiteralNode(global, depth - 1).chopped(1) + ",oskz)";
}

// The rest of a run of leaf siblings at `depth`, from the node just taken
// (osks(depth)): $ORDER at that level takes each next sibling that holds
// data and has no descendants, which is exactly the next node $QUERY would
// give, at a fraction of $QUERY's cost. The run stops at the level's end, at
// a sibling with descendants (left in oskn, to be taken by the walk when it
// holds data: oskt) and when the batch is full. The reference is built from
// the level's prefix: a canonical number as it is, anything else as $NAME
// writes it (the form $QUERY gives).
QByteArray SiblingRun(const QByteArray &global, int depth, int budget, TValueForm form, int maxValue)
{
    const QByteArray node = RunNode(global, depth);
    const QByteArray prefix = depth == 1 ? "s oskp=" + QuoteMString(global + "(")
                                         : "s oskp=$na(" + LiteralNode(global, depth - 1) +
                                               "),oskp=$ze(oskp,1,$zl(oskp)-1)_\",\"";
    const QByteArray level = Num(depth);
    return "q:$d(" + LiteralNode(global, depth) + ")>1  " + prefix + ",oskz=osks(" + level + ") f  q:oskc+$zl(oskr)>" +
           Num(budget) + "  s oskz=$o(" + node + ") q:oskz=\"\"  s oskx=$d(" + node + ") s:oskx'=1 oskn=$na(" + node +
           "),osks(" + level + ")=oskz,oskt=oskx#2 q:oskx'=1  s oskn=oskp_$s(oskz=+oskz:oskz_\")\",1:$ze($na(" + node +
           "),$zl(oskp)+1,1048576)),name=oskn,osks(" + level + ")=oskz " +
           AppendNode(LiteralNode(global, depth), form, maxValue);
}
// The number of subscripts of a reference in the form $QUERY writes: the
// commas between its parentheses outside quotes and $C(...) lists.
int SubscriptCount(const QByteArray &reference)
{
    int depth = 0, count = 0;
    bool quoted = false;
    for (const char c : reference) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '(' && ++depth == 1)
            count = 1;
        else if (!quoted && c == ')')
            --depth;
        else if (!quoted && c == ',' && depth == 1)
            ++count;
    }
    return count;
}
} // namespace

QByteArray CollectNodes(const QByteArray &global, const QByteArray &top, int budget, TValueForm form, int maxValue)
{
    QByteArray next = "$s(", value = "$s(";
    for (int d = 0; d <= LiteralLevels; ++d) {
        next += "oskd=" + Num(d) + ":$q(" + LiteralNode(global, d) + "),";
        value += "oskd=" + Num(d) + ":" + LiteralNode(global, d) + ",";
    }
    next += "1:$q(@oskn))";
    value += "1:@oskn)";
    // The subscripts of the node, for the literal references of the next turn.
    QByteArray subscripts = " s osks(1)=$qs(oskn,1)";
    for (int d = 2; d <= LiteralLevels; ++d)
        subscripts += " s:oskd>" + Num(d - 1) + " osks(" + Num(d) + ")=$qs(oskn," + Num(d) + ")";
    // A subtree ends at the first node after its top whose reference does not
    // start with the top's reference and a comma.
    QByteArray outside;
    if (top != global)
        outside = "!((oskn'=" + QuoteMString(top) + ")&($ze(oskn,1," + Num(int(top.size())) + ")'=" +
                  QuoteMString(top.chopped(1) + ",") + "))";
    const QByteArray finish = " d:oske wo^%srv(oskr_\".\"_oske) q:oske ";
    // oskn and `name` are the node last taken.
    return "s oskr=\"\",oske=0,oskc=0,oskn=name f  s:oskc+$zl(oskr)>" + Num(budget) + " oske=2" + finish +
           " s oskn=$s(oskt:oskn,1:" + next + "),oskt=0 s:oskn=\"\"" + outside + " oske=1" + finish +
           " s name=oskn,oskd=$ql(oskn)" + subscripts + " " + AppendNode(value, form, maxValue) +
           " x:$l($g(osky(oskd))) osky(oskd)";
}

QByteArray SiblingRunsVariable()
{
    return "osky";
}

QByteArray SiblingRuns(const QByteArray &global, const QByteArray &top, int budget, TValueForm form, int maxValue)
{
    QByteArray runs;
    for (int d = 1; d <= LiteralLevels; ++d) {
        if (d > 1)
            runs += '\n';
        if (d > SubscriptCount(top))
            runs += SiblingRun(global, d, budget, form, maxValue);
    }
    return runs;
}

QByteArray ExportInfo()
{
    return "\"OSKRE \"_$zd($h)_\" \"_$$FUNC^%T()";
}

QByteArray ZwrHeaderInfo()
{
    return "$zchset_$c(9)_$zd($h,\"DD-MON-YEAR  24:60:SS\")_\" ZWR\"";
}

QByteArray IsUtf8Server()
{
    return "$zchset=\"UTF-8\"";
}

QByteArray ImportBatchVariable()
{
    return "oskb";
}

QByteArray SetBatchNodes(const QByteArray &global, int depth, unsigned numericLevels)
{
    // "<len>:" at oskp: the field's bytes into `var`, oskp after them.
    const auto field = [](const QByteArray &var) {
        return "oskq=$zf(oskb,\":\",oskp),oskl=$ze(oskb,oskp,oskq-2)," + var + "=$ze(oskb,oskq,oskq+oskl-1),oskp=oskq+oskl";
    };
    if (depth >= 0) {
        // Every node of the batch has this depth: its count is skipped, no
        // test per level. A level of numbers only is set with numeric
        // subscripts: GT.M would turn each string into its number again.
        QByteArray text = "s oskp=1,oskn=0 f  q:oskp>$zl(oskb)  s oskp=$zf(oskb,\":\",oskp)";
        QByteArray node = global;
        for (int d = 1; d <= depth; ++d) {
            text += "," + field("osks(" + Num(d) + ")");
            node += (d == 1 ? "(" : ",") + QByteArray(numericLevels & (1u << d) ? "+" : "") + "osks(" + Num(d) + ")";
        }
        if (depth > 0)
            node += ")";
        return text + "," + field("oskv") + " s " + node + "=oskv,oskn=oskn+1";
    }
    QByteArray text = "s oskp=1,oskn=0 f  q:oskp>$zl(oskb)  s oskq=$zf(oskb,\":\",oskp),oskd=$ze(oskb,oskp,oskq-2),oskp=oskq";
    for (int d = 1; d <= DeepestBatchNode; ++d)
        text += " s:oskd>" + Num(d - 1) + " " + field("osks(" + Num(d) + ")");
    text += " s " + field("oskv");
    for (int d = 0; d <= DeepestBatchNode; ++d)
        text += " s:oskd=" + Num(d) + " " + LiteralNode(global, d) + "=oskv";
    return text + " s oskn=oskn+1";
}

bool IsPlainInteger(const QByteArray &text)
{
    const qsizetype start = text.startsWith('-') ? 1 : 0;
    const qsizetype digits = text.size() - start;
    if (digits < 1 || digits > 15 || (text[start] == '0' && (digits > 1 || start == 1)))
        return false;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

QByteArray BatchNodesDone()
{
    return "$g(oskn)";
}

QByteArray LongValueVariable()
{
    return "oskv";
}

QByteArray SetFromLongValue(const QByteArray &ref)
{
    return "s " + ref + "=oskv";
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
