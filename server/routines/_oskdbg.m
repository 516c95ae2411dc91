%oskdbg ; Oskel debugger: runs a command line under ZBREAK/ZSTEP control
 ; Used on a connection of its own (a job of %osksrv that serves nothing
 ; else): breakpoints are set with x requests (d brk^%oskdbg(...)), then the
 ; program runs as a t request (d run^%oskdbg(...)), so what it writes goes
 ; to the client as terminal output as it is written. At every stop the job
 ; ends the output so far with NUL and asks the client what to do with a
 ; "<CALLBACK>:n" NUL payload; the client answers with a "c" packet, and the
 ; terminal output resumes after the answer.
 ;
 ; Callback payloads (server to client), a kind, LF, then the body:
 ;   stop LF reason LF place LF source line LF $ZSTATUS   (reason break, step, error;
 ;                          the place is empty for an error of the command line)
 ;   value LF the value     error LF mnemonic, text      (answers to print: the
 ;                          expression's error, e.g. "%GTM-E-UNDEF, ...")
 ;   vars LF ZWRITE lines    stack LF places              (LF-separated)
 ;   end                                                  (the program has ended)
 ;   noinput    (the program waited in a READ when the client said no input
 ;               can come, by interrupting the job: the run ends)
 ;   unread LF more LF bytes   (input the program had not read; more: 1 when
 ;                              a further unread callback follows, else 0)
 ; Answers (client to server): into, over, outof, go, stop, vars, stack,
 ; print LF expression, ping (answered by "pong": the job is still there
 ; before the program is let go). A query answer is answered by a further callback,
 ; until one of the run commands lets the program go on. The answer to end
 ; is not looked at; sync asks for the input the program had not read.
 ;
 ; Input: while the program runs (and only then) the client may send lines
 ; for its READs on the principal device: bytes without NUL, each line
 ; ending with LF. What the program has not read when a callback is answered
 ; arrives in front of the answer's "c" packet; the answer read splits it
 ; off and keeps it. A client that sent input answers its next callback with
 ; sync and gets the input back in unread callbacks (to send again when the
 ; program goes on), then answers the callback it was asked. The end
 ; callback, after the program's last line, lets the client's input up to
 ; then be read off the connection, so the final message of the request is
 ; read in step.
 ;
 ; Stops come from ZBREAK and ZSTEP actions and from the run's $ETRAP. An
 ; action runs in the frame of the stopped line: it calls $$stop, which
 ; holds the dialogue and returns the stepping the client chose; the action
 ; itself issues ZSTEP (stepping is only re-armed from the action's own
 ; level). The only name an action leaves visible is %oskdM, and only for
 ; the rest of the action's line. Locals of this routine start with %oskd;
 ; like the session server's %osk names they are hidden from the listings.
 ; Nothing is kept in locals between stops: a program that KILLs all its
 ; locals cannot lose the debugger's state (it lives in ZBREAK, $ZSTEP and
 ; $ETRAP).
 q
 ;
brk(%oskdP,%oskdC,%oskdH) ; d brk^%oskdbg(place,condition,hits): set a breakpoint
 ; place: LABEL+N^ROUTINE or +N^ROUTINE; condition: M expression ("" for
 ; always), evaluated in the stopped frame; hits: stop from the hits-th
 ; pass on (the passes before are not counted against the condition).
 n %oskdA
 s %oskdA=$$act("b",%oskdC)
 s %oskdA=%oskdP_":"""_$$dq(%oskdA)_""""_$s(%oskdH>1:":"_(%oskdH\1),1:"")
 zb @%oskdA
 q
 ;
clear ; d clear^%oskdbg: remove every breakpoint
 zb -*
 q
 ;
run(%oskdX,%oskdE) ; d run^%oskdbg(command,onerror): run a command line under the debugger
 ; onerror 1: an M error stops at the failing line with $ZSTATUS; going on
 ; from there ends the run. The run ends with the request; a "stop" answer
 ; ends it early through ZGOTO to this frame.
 n $et
 ; the program starts with no locals but its own (none left from the
 ; requests that prepared the run)
 k (%oskdX,%oskdE)
 s $zstep=$$act("s"),$zint="d intr^%oskdbg"
 ; an error that is not to stop still reads the client's input off the
 ; connection before the session server reports it
 s $et=$s(%oskdE:"s %oskdM=$$stop^%oskdbg(""error"") k %oskdM zg "_$zl_":fail^%oskdbg",1:"d fin^%oskdbg "_$et)
 x %oskdX
 ; end the program's line and stepping where the command line leaves off
 d fin
 q
fail ; the run after an error stop: the error has been shown, the request ends
 s $ec=""
 d fin
 q
fin ; the program has ended: read the input it left, then clear up
 n %oskdA,$et s $et="h"
 s %oskdA=$$ask("end")
 d done
 q
done ; after a run: no breakpoint or stepping left in the job
 zb -*
 s $zstep="b",$zint="IF $ZJOBEXAM()"
 q
 ;
intr ; $ZINTERRUPT of a run: the client has no more input for the program.
 ; When the program waits in a READ of the principal device (a READ there
 ; from here fails with ZINTRECURSEIO), the client is told ("noinput") and
 ; the run ends; otherwise the program goes on. Only a line with a READ is
 ; probed, so a program that does something else loses no input.
 n %oskdY,%oskdL,%oskdI,$et
 s %oskdL=$st-2,%oskdI=$io
 q:%oskdL<1  q:$io'=$p  q:$$own($st(%oskdL,"PLACE"))  q:'$$reads($st(%oskdL,"MCODE"))
 s $et="zg "_$zl_":intrio^%oskdbg"
 r *%oskdY:0
 q
intrio i $zs'["ZINTRECURSEIO" s $ec="" u %oskdI q
 s $ec="" zg $$base:noinput^%oskdbg
noinput ; the program waited for input that cannot come
 n %oskdA s %oskdA=$$ask("noinput")
 d fin
 q
 ;
reads(%oskdC) ; whether line text %oskdC has a READ command (roughly: a string may look like one)
 s %oskdC=" "_$tr(%oskdC,"abcdefghijklmnopqrstuvwxyz."_$c(9),"ABCDEFGHIJKLMNOPQRSTUVWXYZ  ")
 q (%oskdC[" R ")!(%oskdC[" READ ")!(%oskdC[" R:")!(%oskdC[" READ:")
 ;
act(%oskdR,%oskdC) ; the action text of a stop for reason %oskdR (b: a breakpoint
 ; with condition %oskdC, "" for always; s: a step)
 ; A step onto a line with a breakpoint stops once: GT.M runs the step's
 ; action first, which leaves the place in $ZSTEP (after " ; "), and the
 ; breakpoint's action that follows on the same line passes. It looks
 ; before it calls anything: a step armed with INTO fires on the first
 ; line it runs. After "go" at a step stop a silent step ("past") clears
 ; the place at the next line, so a breakpoint there whose pass count was
 ; not reached stops when it is.
 n %oskdA,%oskdS
 s %oskdS="s $zstep=$$act^%oskdbg(""s"")"
 s %oskdA="zst:$g(%oskdM)=""into"" into zst:$g(%oskdM)=""over"" over zst:$g(%oskdM)=""outof"" outof zst:$g(%oskdM)=""past"" into:"""_$$dq(%oskdS)_""" k %oskdM"
 i %oskdR="s" q "s %oskdM=$$stop^%oskdbg(""step"") "_%oskdA
 q "s %oskdM=$p($zstep,"" ; "",2)=$zpos s:%oskdM $zstep=$p($zstep,"" ; "") s:'%oskdM"_$s($g(%oskdC)'="":"&("_%oskdC_")",1:"")_" %oskdM=$$stop^%oskdbg(""break"") "_%oskdA
 ;
dq(%oskdX) ; %oskdX with its quotes doubled
 n %oskdI,%oskdY s %oskdY=""
 f %oskdI=1:1:$l(%oskdX,"""") s %oskdY=%oskdY_$s(%oskdI>1:"""""",1:"")_$p(%oskdX,"""",%oskdI)
 q %oskdY
 ;
stop(%oskdR) ; $$stop^%oskdbg(reason): a stop in the frame below; returns into/over/outof or ""
 ; Places inside the server's own routines (the end of the program, a
 ; step out of it) are not stops: stepping ends there. A step stop leaves
 ; its place in $ZSTEP for the action of a breakpoint on its line.
 n %oskdA,%oskdP,%oskdQ,%oskdN,%oskdL,%oskdZ,$et
 ; a failure in the dialogue itself (the client has gone) ends the job
 s $et="h"
 s %oskdL=$st-1,%oskdP=$st(%oskdL,"PLACE")
 i %oskdR="error" s %oskdP=$p($zs,",",2)
 ; an error of the command line itself has no place in the program
 s %oskdZ=$s(%oskdR="error":$zs,1:"")
 i $$own(%oskdP) q:%oskdR'="error" ""  s %oskdP="",%oskdZ=$p(%oskdZ,",")_",,"_$p(%oskdZ,",",3,$l(%oskdZ,","))
 s %oskdN=$r
 s %oskdQ="stop"_$c(10)_%oskdR_$c(10)_%oskdP_$c(10)_$$src(%oskdP)_$c(10)_%oskdZ
 f  s %oskdA=$$ask(%oskdQ) q:"^into^over^outof^go^stop^"[("^"_$p(%oskdA,$c(10))_"^")  s %oskdQ=$$query(%oskdA,%oskdL)
 ; the naked reference as the program left it
 i %oskdN]"" s %oskdN=$d(@%oskdN)
 i %oskdA="stop" d done zg $$base:end^%oskdbg
 i %oskdR="error" q ""
 i %oskdR="step" s $zstep=$$act("s")_" ; "_%oskdP q $s(%oskdA="go":"past",1:%oskdA)
 q $s(%oskdA="go":"",1:%oskdA)
end ; where a stop answered "stop" lands: the run's frame, which returns
 q
 ;
own(%oskdP) ; whether place %oskdP is in the server's own routines
 q (%oskdP["^%oskdbg")!(%oskdP["^%osksrv")!(%oskdP["^%srv")
 ;
base() ; $ZLEVEL of the run's frame (the outermost frame of this routine)
 n %oskdI f %oskdI=0:1:$st q:$st(%oskdI,"PLACE")["^%oskdbg"
 q %oskdI+1
 ;
src(%oskdP) ; the source line at place %oskdP ("" for none)
 q:%oskdP="" ""
 n $et s $et="s $ec="""" q """""
 q $t(@%oskdP)
 ;
query(%oskdA,%oskdL) ; the answer to a query of the client, as a callback payload
 n %oskdK s %oskdK=$p(%oskdA,$c(10))
 i %oskdK="print" q $$ev($p(%oskdA,$c(10),2,$l(%oskdA,$c(10))))
 i %oskdK="vars" q $$vars
 i %oskdK="stack" q $$stack(%oskdL)
 i %oskdK="ping" q "pong"
 q "error"_$c(10)_"unknown debugger command: "_%oskdK
 ;
ev(%oskdX) ; value of expression %oskdX in the stopped program
 ; An error of the expression is its result ("error" and the mnemonic and
 ; text of $ZSTATUS). $ECODE is cleared first, as an error while it is set
 ; would leave the stop and unwind the program's frames (at an error stop,
 ; or in the program's own trap), and then set back with $ZSTATUS.
 n %oskdV,%oskdR,%oskdE,%oskdS,$et
 s %oskdE=$ec,%oskdS=$zs,$ec="",$et="zg "_$zl_":everr^%oskdbg"
 x "s %oskdV=("_%oskdX_")"
 s %oskdR="value"_$c(10)_$$cap(%oskdV)
 g evend
everr s %oskdR="error"_$c(10)_$$cap($p($zs,",",3,$l($zs,","))),$ec=""
evend i %oskdE'="" d reset(%oskdE)
 s $zs=%oskdS
 q %oskdR
 ;
reset(%oskdE) ; $ECODE set back to %oskdE: through $ZTRAP, which resumes here
 ; without marking a frame to pass the error on when it quits
 n $zt s $zt="g rsback^%oskdbg" s $ec=%oskdE
rsback q
 ;
vars() ; the program's locals in ZWRITE form, the server's own left out
 n %oskdZ,%oskdI,%oskdV
 s %oskdV="vars" zshow "V":%oskdZ
 s %oskdI="" f  s %oskdI=$o(%oskdZ("V",%oskdI)) q:%oskdI=""  i $e(%oskdZ("V",%oskdI),1,4)'="%osk" s %oskdV=%oskdV_$c(10)_%oskdZ("V",%oskdI) i $zl(%oskdV)>30000 s %oskdV=%oskdV_$c(10)_"..." q
 q $$cap(%oskdV)
 ;
stack(%oskdL) ; the program's frames from level %oskdL down, innermost first
 ; (down to the frame of the run's XECUTE, which is left out)
 n %oskdI,%oskdV,%oskdP
 s %oskdV="stack"
 f %oskdI=%oskdL:-1:$$base+1 s %oskdP=$st(%oskdI,"PLACE") s:'$$own(%oskdP) %oskdV=%oskdV_$c(10)_%oskdP
 q $$cap(%oskdV)
 ;
cap(%oskdV) ; a payload cut to what the client's receive buffer holds
 q $ze(%oskdV,1,32000)
 ;
ask(%oskdQ) ; send a callback in the middle of the terminal output; the client's answer
 ; The output so far ends with NUL; afterwards the device is as the
 ; terminal request left it (lines end with LF), $X and $Y of the
 ; principal device and the current device restored. A client that has
 ; gone ends the job (the read halts at end of file).
 n %oskdI,%oskdX,%oskdY,%oskdA,%oskdS,%oskdT
 s %oskdI=$io u $p s %oskdX=$x,%oskdY=$y
 u $p:(delim=$c(0))
 s %oskdS="",%oskdA=$$call(%oskdQ,.%oskdS)
 ; sync: the input not read goes back in pieces that fit a callback
 f  q:%oskdA'="sync"  s %oskdT=$ze(%oskdS,1,30000),%oskdS=$ze(%oskdS,30001,$zl(%oskdS)),%oskdA=$$call("unread"_$c(10)_(%oskdS'="")_$c(10)_%oskdT,.%oskdS)
 u $p:(delim=$c(10)) s $x=%oskdX,$y=%oskdY
 u %oskdI
 q %oskdA
 ;
call(%oskdQ,%oskdS) ; one callback and its answer; input in front of the answer is added to %oskdS
 n %oskdF
 w ($c(0)_"<CALLBACK>:"_$zl(%oskdQ)_$c(0)_%oskdQ)
 ; the packet's kind "c", after any lines of input (one READ takes all up
 ; to the NUL, as long as it fits an M string)
 r %oskdF h:$zeof
 i %oskdF'="c" d
 . i $ze(%oskdF,$zl(%oskdF)-1,$zl(%oskdF))'=($c(10)_"c") s $ec=",U-OSK-NOT-A-CALLBACK-ANSWER,"
 . s %oskdS=%oskdS_$ze(%oskdF,1,$zl(%oskdF)-1)
 q $$cnt^%osksrv
