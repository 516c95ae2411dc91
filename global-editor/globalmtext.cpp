#include "global-editor/globalmtext.h"

#include "session/mvalue.h"

namespace GlobalM {

namespace {

QByteArray Num(int n) { return QByteArray::number(n); }

// A FOR loop runs to the end of its line, so a loop that must be followed by
// more commands goes into an XECUTE of its own.
QByteArray Xecute(const QByteArray &line) { return "x " + QuoteMString(line); }

// The value expression of a node named by `glvn`: its first `valueBytes`
// bytes ($ZEXTRACT counts bytes also in UTF-8 mode), the whole value for -1.
QByteArray ValueOf(const QByteArray &glvn, int valueBytes)
{
    if (valueBytes < 0)
        return "@" + glvn;
    return "$ze(@" + glvn + ",1," + Num(valueBytes) + ")";
}

} // namespace

// s gtg=$na(@"P"),gtg=<P as "NAME(" or "NAME(subs,">,gts=S,gtr="",gtp="",gtn=0
//   x "f gti=1:1:N s gts=$o("_gtg_"gts)) q:gts=""""  s gtd=...,gte=...,gtp=gtp_... i $zl(gtp)>K s gtr=gtr_gtp ..."
//   d wo^%srv(gtr_gtp_"."_(gts=""))
// Walks at most N subscripts of the node P after S with $ORDER and sends, per
// subscript, three counted fields: the subscript, its $DATA and the value's
// first bytes (empty for $DATA 10 or when valueBytes is -1), as "len,bytes" +
// "d," + "len,bytes". Rows gather in gtp; every K bytes gtp moves into gtr,
// and gtr goes out as a chunk once it holds C bytes; the walk also stops
// once B (replyBytes) bytes went out. The last chunk ends with "." and "1"
// when the walk reached the end of the level (the last $ORDER gave ""), else
// "0".
// $NAME checks that P is one name and writes it canonically (subscripts as
// M literals), so the loop can address the children by the literal name,
// which GT.M runs several times faster than name indirection; nothing typed
// is spliced into code unchecked.
QByteArray FetchBatch(const QByteArray &parentReference, const QByteArray &start, int rounds,
                      int valueBytes, int replyBytes)
{
    const QByteArray node = "\x01";  // stands for the text of gtg in the loop
    // $GET gives "" for a node without data.
    const QByteArray value =
        valueBytes < 0 ? QByteArray("\"\"") : "$ze($g(" + node + "gts)),1," + Num(valueBytes) + ")";
    const QByteArray loop = "f gti=1:1:" + Num(rounds) + " s gts=$o(" + node + "gts)) q:gts=\"\"  s gtd=$d(" + node
                            + "gts)),gte=" + value
                            + ",gtp=gtp_$zl(gts)_\",\"_gts_gtd_\",\"_$zl(gte)_\",\"_gte i $zl(gtp)>"
                            + Num(kBatchPiece) + " s gtr=gtr_gtp,gtp=\"\" i $zl(gtr)>" + Num(kBatchChunk)
                            + " s gtn=gtn+$zl(gtr) d wo^%srv(gtr) s gtr=\"\" q:gtn>" + Num(replyBytes);
    // The loop as an M expression with gtg joined in at every use.
    QByteArray expression;
    for (const QByteArray &piece : loop.split(node[0])) {
        if (!expression.isEmpty())
            expression += "_gtg_";
        expression += QuoteMString(piece);
    }
    return "s gtg=$na(@" + QuoteMString(parentReference)
           + "),gtg=$s($e(gtg,$l(gtg))=\")\":$e(gtg,1,$l(gtg)-1)_\",\",1:gtg_\"(\"),gts=" + QuoteMString(start)
           + ",gtr=\"\",gtp=\"\",gtn=0 x " + expression + " d wo^%srv(gtr_gtp_\".\"_(gts=\"\"))";
}

// s getmp=R d wo^%srv($d(@getmp)_",") d:$d(@getmp)#10 wo^%srv(value)
// Sends $DATA of R and ",", then, for a node with data, its value (whole, or
// its first valueBytes bytes) as a value of its own: together they never
// exceed GT.M's string limit, however long the value is.
QByteArray NodeState(const QByteArray &reference, int valueBytes)
{
    return "s getmp=" + QuoteMString(reference) + " d wo^%srv($d(@getmp)_\",\") d:$d(@getmp)#10 wo^%srv("
           + ValueOf("getmp", valueBytes) + ")";
}

// d wo^%srv(@getmp) after setting getmp: the whole value of R ("" for none).
QByteArray NodeValue(const QByteArray &reference)
{
    return "s getmp=" + QuoteMString(reference) + " d wo^%srv($g(@getmp))";
}

// s ref=NAME: the search cursor starts at the global itself; $QUERY then
// visits every data node below it.
QByteArray SearchStart(const QByteArray &name) { return "s ref=" + QuoteMString(name); }

// s gtr="" x "f  s ref=$q(@ref) q:ref=""""  s gtr=gtr_$zl(ref)_"",""_ref q:$zl(gtr)>..." d wo^%srv((ref="")_gtr)
// Moves the cursor on node by node and sends "1" when the global ended ("0"
// otherwise), then each reference passed, as $QUERY formats it (strings in
// quotes, numbers bare, control characters as _$C(n)_), in counted fields.
// An empty cursor (a mask without "(") fails with the server's error.
QByteArray SearchChunk()
{
    const QByteArray loop = "f  s ref=$q(@ref) q:ref=\"\"  s gtr=gtr_$zl(ref)_\",\"_ref q:$zl(gtr)>"
                            + Num(kReplyLimit);
    return "s gtr=\"\" " + Xecute(loop) + " d wo^%srv((ref=\"\")_gtr)";
}

// s gtc=$g(ref),ref=HIT x "k li s li="""" f i=0:1:$QL(ref) s e=$QS(ref,i),l=$zl(e)+1,li=li_$s(...)_e"
//   s gtr="" x "f i=1:1:$ql(ref) s gtq=$na(@ref,i),gtd=$d(@gtq),gte=...,gtr=gtr_..."
//   d wo^%srv($zl(li)_","_li_gtr) s ref=gtc
// li becomes the M list (byte form, element type 1) of the global name and
// each subscript of the hit, built without $LIST functions, which GT.M lacks.
// Then for each depth k the node $NAME(@ref,k), the hit cut to k subscripts,
// gives $DATA and value. Sent: li as a counted field, then per depth "d,"
// and the value as a counted field. The search cursor in ref is kept aside
// in gtc and put back, so the walk goes on after the hit.
QByteArray SearchHit(const QByteArray &reference, int valueBytes)
{
    const QByteArray list =
        "k li s li=\"\" f i=0:1:$QL(ref) s e=$QS(ref,i),l=$zl(e)+1,li=li_$s(l<255:$zch(l+1,1),1:$zch(0,l#256,l\\256,1))_e";
    const QByteArray value =
        valueBytes < 0 ? QByteArray("\"\"") : "$s(gtd#10:$ze(@gtq,1," + Num(valueBytes) + "),1:\"\")";
    const QByteArray levels = "f i=1:1:$ql(ref) s gtq=$na(@ref,i),gtd=$d(@gtq),gte=" + value
                              + ",gtr=gtr_gtd_\",\"_$zl(gte)_\",\"_gte";
    return "s gtc=$g(ref),ref=" + QuoteMString(reference) + " " + Xecute(list) + " s gtr=\"\" " + Xecute(levels)
           + " d wo^%srv($zl(li)_\",\"_li_gtr) s ref=gtc";
}

// k G s n=$s($d(^%):"^%",1:$o(^%))
// The first global name: ^% itself when it exists, else the one after it.
// $ORDER over a bare global name gives the next global's name, "^" included;
// GT.M has no ^$GLOBAL to walk. G starts afresh so that it holds only the
// globals that exist now.
QByteArray GlobalNamesStart() { return "k G s n=$s($d(^%):\"^%\",1:$o(^%))"; }

// s gtr="" x "f  q:n=""""  s G(n)="""",gtr=gtr_$zl(n)_"",""_n,n=$o(@n) q:$zl(gtr)>..." d wo^%srv((n="")_gtr)
// Puts the names from n on into G and sends "1" when the directory ended
// ("0" otherwise), then the names as counted fields.
QByteArray GlobalNamesChunk()
{
    const QByteArray loop = "f  q:n=\"\"  s G(n)=\"\",gtr=gtr_$zl(n)_\",\"_n,n=$o(@n) q:$zl(gtr)>"
                            + Num(kReplyLimit);
    return "s gtr=\"\" " + Xecute(loop) + " d wo^%srv((n=\"\")_gtr)";
}

// s @getmp=EXPR: stores the value of the M expression typed into the value
// box at the reference in getmp (set by the caller with SetVariable).
QByteArray WriteValue(const QByteArray &expression) { return "s @getmp=" + expression; }

// $d(@getmp): $DATA of the reference in getmp.
QByteArray DataOfGetmp() { return "$d(@getmp)"; }

} // namespace GlobalM
