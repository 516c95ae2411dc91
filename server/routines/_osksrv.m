%osksrv ; Oskel session server: serves one client connection per process
 ; Started by the per-connection launcher as "mumps -run %osksrv" with the
 ; connection as $PRINCIPAL (and as standard input and output). Greets with
 ; "<OK>:"_$JOB, then answers request packets until the client goes away:
 ;   r: evaluate an expression      x: execute a command line
 ;   w: set a variable (any glvn)   k: kill a variable (any glvn)
 ;   t: execute with terminal output on the connection, then NUL, "<OK>"
 ;   lg: login (answered "<OK>")    c: callback answer (read by $$cb^%srv)
 ; A value goes back as "<GO ON>:n" NUL + at most 32000 bytes per chunk, then
 ; "<OK>" NUL; an M error as "<ERROR>:"_$ZSTATUS NUL, and the job serves on.
 ;
 ; The server's own locals start with %osk. The user's code runs in frames
 ; that NEW all of them, so it can neither see nor kill them (an argumentless
 ; KILL included), and the user's variables persist between requests.
 ;
 ; Reads split at NUL. A counted field (which may hold NUL bytes) is read
 ; with READ #n (see get). Every length is in bytes: the device stays in M mode even when the
 ; process runs in UTF-8 mode.
 s $etrap="h"
 i $zchset="UTF-8" u $p:(ichset="M":ochset="M")
 u $p:(delim=$c(0))
 ; User code of r, x, w and k requests runs with $IO on the null device, so a
 ; stray WRITE cannot corrupt the reply stream.
 o "/dev/null" u $p
 d watch
 w ("<OK>:"_$j_$c(0))
loop ; the request loop: one request per call of req; an error lands in err
 f  s $etrap="h:$g(%oskIO)  zg "_$zl_":err^%osksrv" d req
 ;
watch ; end this job soon after its client has gone, whatever its program does then
 ; The call-out oskstat.watch (oskserver's GTMXC_oskstat) stops the job one
 ; second after its connection closed (as MUPIP STOP does). A server without
 ; the library ends a job only at its next read of the connection.
 n $et s $et="s $ec="""""
 d:$ztrnlnm("GTMXC_oskstat")'="" &oskstat.watch(1)
 q
 ;
err ; an M error in the user's code: report it and serve on
 ; (an error raised by setting $ECODE names its code after $ZSTATUS)
 n %oskE s %oskIO=1,%oskE=$zs_$s($zs["SETECODE":" "_$ec,1:""),$ec="" u $p:(delim=$c(0))
 w ("<ERROR>:"_%oskE_$c(0))
 k %oskIO g loop
 ;
errt ; an M error during terminal output: end the output, then report it
 n %oskE s %oskIO=1,%oskE=$zs_$s($zs["SETECODE":" "_$ec,1:""),$ec="" u $p:(delim=$c(0))
 w ($c(0)_"<ERROR>:"_%oskE_$c(0))
 k %oskIO g loop
 ;
req ; read one request and answer it
 n %oskIO,%oskK,%oskN,%oskV
 s %oskIO=1,%oskK=$$fld
 i %oskK="r" s %oskN=$$cnt,%oskIO=0 u "/dev/null" s %oskV=$$ev(%oskN),%oskIO=1 u $p d out(%oskV) q
 i %oskK="x" s %oskN=$$cnt,%oskIO=0 u "/dev/null" d ex(%oskN) s %oskIO=1 u $p w ("<OK>"_$c(0)) q
 i %oskK="w" d  q
 . s %oskN=$$cnt,%oskV=$$get(+$$fld),%oskIO=0 u "/dev/null" d sv(%oskN,%oskV)
 . s %oskIO=1 u $p w ("<OK>"_$c(0))
 i %oskK="k" s %oskN=$$cnt,%oskIO=0 u "/dev/null" d kv(%oskN) s %oskIO=1 u $p w ("<OK>"_$c(0)) q
 i %oskK="t" d  q
 . ; WRITE ! sends the device's first delimiter: LF while the output runs.
 . s %oskN=$$cnt,$et=$p($et,":err^")_":errt^%osksrv",%oskIO=0
 . u $p:(delim=$c(10)) d ex(%oskN) s %oskIO=1 u $p:(delim=$c(0)) w ($c(0)_"<OK>"_$c(0))
 i $e(%oskK,1,3)="lg:" w ("<OK>"_$c(0)) q
 ; a callback answer outside a callback has no request to belong to: drop it
 i %oskK="c" s %oskN=$$cnt q
 w ("<INVALID TYPE>"_$c(0))
 q
 ;
fld() ; the bytes up to the next NUL (the NUL is consumed)
 n %oskX u $p r %oskX h:$zeof
 q %oskX
 ;
get(%oskN) ; the next %oskN bytes, NUL bytes included
 ; A short field is read with the NUL delimiter on: a read that stops short
 ; of n bytes stopped at a NUL, which belongs to the field. A longer one is
 ; read with the delimiter off (with it on, GT.M reads about 1,024 bytes at a
 ; time, 7 times slower per MB; switching costs two device changes), where a
 ; read may return fewer bytes than asked for.
 n %oskF,%oskX
 s %oskF="" q:%oskN<1 ""
 u $p
 i %oskN'>1024 d  q %oskF
 . f  r %oskX#(%oskN-$zl(%oskF)) h:$zeof  s %oskF=%oskF_%oskX q:$zl(%oskF)'<%oskN  s %oskF=%oskF_$c(0) q:$zl(%oskF)'<%oskN
 u $p:(nodelim)
 ; Longer than an M string can be: read past it, then fail the request.
 i %oskN>1048576 d skip(%oskN) u $p:(delim=$c(0)) s %oskIO=0,$ec=",U-OSK-FIELD-LONGER-THAN-1MiB,"
 f  r %oskX#(%oskN-$zl(%oskF)) h:$zeof  s %oskF=%oskF_%oskX q:$zl(%oskF)'<%oskN
 u $p:(delim=$c(0))
 q %oskF
 ;
skip(%oskN) ; read and drop %oskN bytes (the delimiter is off)
 n %oskW,%oskX
 f  q:%oskN<1  s %oskW=$s(%oskN>32768:32768,1:%oskN) r %oskX#%oskW h:$zeof  s %oskN=%oskN-$zl(%oskX)
 q
 ;
cnt() ; a counted field: its length up to NUL, then that many bytes
 q $$get(+$$fld)
 ;
cbans() ; the answer to a callback, for $$cb^%srv: the field of a "c" packet
 n %oskK s %oskK=$$fld
 i %oskK'="c" s $ec=",U-OSK-NOT-A-CALLBACK-ANSWER,"
 q $$cnt
 ;
out(%oskV) ; send a value: chunks of at most 32000 bytes, then <OK>
 i %oskV="" w ("<OK>"_$c(0)) q
 i $zl(%oskV)'>32000 w ("<GO ON>:"_$zl(%oskV)_$c(0)_%oskV_"<OK>"_$c(0)) q
 n %oskI
 f %oskI=1:32000:$zl(%oskV) w ("<GO ON>:"_$zl($ze(%oskV,%oskI,%oskI+31999))_$c(0)_$ze(%oskV,%oskI,%oskI+31999))
 w ("<OK>"_$c(0))
 q
 ;
 ; The user's code runs in the frames below, with every server local NEWed
 ; and $ETRAP NEWed (a trap the user's code sets, an empty one included,
 ; lasts for its request; an error it does not handle unwinds to err);
 ; only the text of the request is in view (and, while the name of a w or k
 ; request is evaluated, the name and the value).
ev(%oskE) ; value of expression %oskE
 n %oskK,%oskN,%oskV,%oskIO,$et
 x "k %oskE s %oskV=("_%oskE_")" q %oskV
 ;
ex(%oskE) ; execute command line %oskE
 n %oskK,%oskN,%oskV,%oskIO,$et
 x "k %oskE "_%oskE q
 ;
sv(%oskE,%oskV) ; set the variable named %oskE (local or global, with subscripts) to %oskV
 n %oskK,%oskN,%oskIO,$et
 s @%oskE=%oskV q
 ;
kv(%oskE) ; kill the variable named %oskE
 n %oskK,%oskN,%oskV,%oskIO,$et
 k @%oskE q
