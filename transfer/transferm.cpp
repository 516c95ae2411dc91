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

// Chunks of the reply: oskr collects nodes and goes out (d wo^%srv) when it
// has passed ChunkBytes; oskc counts the bytes sent. GT.M copies the whole
// string on each append, so a small chunk costs less a node.
constexpr int ChunkBytes = 4000;
// A value longer than this is never appended to the chunk: with the chunk
// before it, it could pass the longest string.
constexpr int LongestAppended = 32000;

// Execute: sends the chunk and starts the next.
QByteArray SendChunk()
{
    return "d wo^%srv(oskr) s oskc=oskc+$zl(oskr),oskr=\"\"";
}

// Execute: sends node oskn with its value oskv (of oskl bytes, more than
// LongestAppended) after the chunk, each on its own. Raw: up to maxValue
// bytes, a longer one as "<len>!" in the chunk. ZwrUtf8: $ZWRITE of the
// value, its bytes when it is too long for $ZWRITE.
QByteArray SendLongValue(TValueForm form, int maxValue)
{
    if (form == TValueForm::ZwrUtf8) {
        const QByteArray bytes = "oskl>" + Num(LongestZwrite);
        return "s oskw=$s(" + bytes + ":oskv,1:$zwrite(oskv)),oskr=oskr_$zl(oskn)_\":\"_oskn_$zl(oskw)_$s(" + bytes +
               ":\":\",1:\"=\"),oskc=oskc+$zl(oskr)+$zl(oskw) d wo^%srv(oskr),wo^%srv(oskw) s oskr=\"\",oskw=\"\"";
    }
    const QByteArray tooLong = "oskl>" + Num(maxValue);
    return "s:" + tooLong + " oskr=oskr_$zl(oskn)_\":\"_oskn_oskl_\"!\" q:" + tooLong +
           "  d wo^%srv(oskr_$zl(oskn)_\":\"_oskn_oskl_\":\"),wo^%srv(oskv) s oskc=oskc+$zl(oskr)+oskl,oskr=\"\"";
}

// The reference part of a node's record: "<len>:<ref>" of node oskn.
const QByteArray FullReference = "$zl(oskn)_\":\"_oskn";

// Adds the node with its value oskv to the chunk, `reference` (an M
// expression: FullReference or a shorter form) then "<len>:<value>" (Raw) or
// "<len>=<$ZWRITE of the value>" (ZwrUtf8), and sends the chunk when it is
// full. The common case costs two tests; long values and the send are
// XECUTEd only when they happen, a long value after `setNode` (which sets
// oskn when it is not set). Postconditions, not IF: the line goes on after
// the node (to its run of siblings).
QByteArray AppendValue(TValueForm form, int maxValue, const QByteArray &reference = FullReference,
                       const QByteArray &setNode = {})
{
    const QByteArray append = form == TValueForm::ZwrUtf8
                                  ? "oskw=$zwrite(oskv),oskr=oskr_" + reference + "_$zl(oskw)_\"=\"_oskw"
                                  : "oskr=oskr_" + reference + "_oskl_\":\"_oskv";
    return "s oskl=$zl(oskv) x:oskl>" + Num(LongestAppended) + " " +
           QuoteMString(setNode + SendLongValue(form, maxValue)) + " s:oskl'>" + Num(LongestAppended) + " " + append +
           " x:$zl(oskr)>" + Num(ChunkBytes) + " " + QuoteMString(SendChunk());
}
} // namespace

namespace {
// The rest of a run of leaf siblings at `depth`, from the node just taken
// (osks(depth)): $ORDER at that level takes each next sibling that holds
// data and has no descendants, which is exactly the next node $QUERY would
// give, at a fraction of $QUERY's cost. The run stops at the level's end, at
// a sibling with descendants (left in oskn and osks(depth), to be taken by
// the walk when it holds data: oskt) and when the batch is full.
//
// A node of the loop costs what it must and no more: oskx probes the next
// sibling and oskz keeps the last one taken; the $ORDER, $DATA and the value
// go through the naked reference (the level's $DATA before the loop sets
// it; nothing in the loop refers to another global); a sibling whose
// subscript is a canonical number goes out as "<len>;<subscript>" (the
// reference is the one before with this last subscript), any other with
// the reference $NAME writes (the form $QUERY gives); name and osks(depth)
// are set once, after the loop (which runs in an XECUTE of its own, so that
// the line goes on after it).
QByteArray SiblingRun(const QByteArray &global, int depth, int budget, TValueForm form, int maxValue)
{
    const QByteArray parent = LiteralNode(global, depth - 1);
    const QByteArray level = Num(depth);
    // global(osks(1),...,osks(depth-1),sub)
    const auto node = [&](const char *sub) {
        return depth == 1 ? global + "(" + sub + ")" : parent.chopped(1) + "," + sub + ")";
    };
    // The reference of the sibling `sub`: oskp (the level's prefix) and a
    // canonical number, $NAME for anything else.
    const auto reference = [&](const char *sub) {
        return "$s(" + QByteArray(sub) + "=+" + sub + ":oskp_" + sub + "_\")\",1:$na(" + node(sub) + "))";
    };
    const QByteArray prefix = depth == 1 ? "s oskp=" + QuoteMString(global + "(")
                                         : "s oskp=$na(" + parent + "),oskp=$ze(oskp,1,$zl(oskp)-1)_\",\"";
    const QByteArray shortReference = "$s(oskx=+oskx:$zl(oskx)_\";\"_oskx,1:$zl($na(" + node("oskx") + "))_\":\"_$na(" +
                                      node("oskx") + "))";
    const QByteArray loop = "f  q:oskc+$zl(oskr)>" + Num(budget) +
                            "  s oskx=$o(^(oskz)) q:oskx=\"\"  q:$d(^(oskx))'=1  s oskz=oskx,oskv=^(oskx) " +
                            AppendValue(form, maxValue, shortReference, "s oskn=" + reference("oskx") + " ");
    return "q:$d(" + LiteralNode(global, depth) + ")>1  " + prefix + ",oskz=osks(" + level + "),oskx=oskz x " +
           QuoteMString(loop) + " s name=" + reference("oskz") + ",osks(" + level +
           ")=oskz q:oskx=\"\"!(oskx=oskz)  s oskt=$d(" + node("oskx") + ")#2,oskn=$na(" + node("oskx") + "),osks(" +
           level + ")=oskx";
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
           " s name=oskn,oskd=$ql(oskn)" + subscripts + " s oskv=" + value + " " + AppendValue(form, maxValue) +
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
