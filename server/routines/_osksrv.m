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
 ; The server's own locals all start with %osk and are NEWed per request, so
 ; the user's variables persist between requests and an argumentless KILL
 ; by the user cannot break the loop.
 s $etrap="h"
 ; Reads split at NUL (the protocol) or LF: no delimited field holds an LF,
 ; and the first delimiter is what WRITE ! sends during terminal output.
 ; Counted fields and every length are in bytes: the device stays in M mode
 ; even when the process runs in UTF-8 mode.
 i $zchset="UTF-8" u $p:(ichset="M":ochset="M")
 u $p:(delim=$c(10)_":"_$c(0))
 ; User code of r, x, w and k requests runs with $IO on the null device, so a
 ; stray WRITE cannot corrupt the reply stream.
 o "/dev/null" u $p
 w ("<OK>:"_$j_$c(0))
loop ; the request loop: one request per call of req; an error lands in err
 f  s $etrap="h:$g(%oskIO)  zg "_$zl_":err^%osksrv" d req
 ;
err ; an M error in the user's code: report it and serve on
 n %oskE s %oskIO=1,%oskE=$zs,$ec="" u $p
 w ("<ERROR>:"_%oskE_$c(0))
 k %oskIO g loop
 ;
errt ; an M error during terminal output: end the output, then report it
 n %oskE s %oskIO=1,%oskE=$zs,$ec="" u $p
 w ($c(0)_"<ERROR>:"_%oskE_$c(0))
 k %oskIO g loop
 ;
req ; read one request and answer it
 n %oskIO,%oskK,%oskN,%oskV
 s %oskIO=1 u $p r %oskK i $zeof h
 i %oskK="r" s %oskN=$$rf,%oskIO=0 u "/dev/null" s %oskV=$$ev(%oskN),%oskIO=1 u $p d out(%oskV) q
 i %oskK="x" s %oskN=$$rf,%oskIO=0 u "/dev/null" d ex(%oskN) s %oskIO=1 u $p w ("<OK>"_$c(0)) q
 i %oskK="w" d  q
 . s %oskN=$$rf r %oskV i $zeof h
 . s %oskV=$$rc(%oskV),%oskIO=0 u "/dev/null" d sv(%oskN,%oskV) s %oskIO=1 u $p w ("<OK>"_$c(0))
 i %oskK="k" s %oskN=$$rf,%oskIO=0 u "/dev/null" d kv(%oskN) s %oskIO=1 u $p w ("<OK>"_$c(0)) q
 i %oskK="t" d  q
 . s %oskN=$$rf,$et=$p($et,":err^")_":errt^%osksrv",%oskIO=0
 . d ex(%oskN) s %oskIO=1 u $p w ($c(0)_"<OK>"_$c(0))
 i $e(%oskK,1,3)="lg:" w ("<OK>"_$c(0)) q
 ; a callback answer outside a callback has no request to belong to: drop it
 i %oskK="c" s %oskN=$$rf q
 w ("<INVALID TYPE>"_$c(0))
 q
 ;
rf() ; the counted field of a request: its length up to NUL, then its bytes
 n %oskN r %oskN i $zeof h
 q $$rc(%oskN)
 ;
rc(%oskN) ; read %oskN bytes from the connection; they may hold NUL and LF
 n %oskF,%oskX
 s %oskN=+%oskN,%oskF="" q:%oskN<1 ""
 u $p:(nodelim)
 f  r %oskX#(%oskN-$zl(%oskF)) h:$zeof  s %oskF=%oskF_%oskX q:$zl(%oskF)'<%oskN
 u $p:(delim=$c(10)_":"_$c(0))
 q %oskF
 ;
out(%oskV) ; send a value: chunks of at most 32000 bytes, then <OK>
 i %oskV="" w ("<OK>"_$c(0)) q
 i $zl(%oskV)'>32000 w ("<GO ON>:"_$zl(%oskV)_$c(0)_%oskV_"<OK>"_$c(0)) q
 n %oskI
 f %oskI=1:32000:$zl(%oskV) w ("<GO ON>:"_$zl($ze(%oskV,%oskI,%oskI+31999))_$c(0)_$ze(%oskV,%oskI,%oskI+31999))
 w ("<OK>"_$c(0))
 q
 ;
 ; The user's code runs in the frames below. The XECUTEd text first kills the
 ; server's locals still in view (they are NEWed, so the kill is undone when
 ; the frame quits): the user's code sees only the user's variables, except
 ; that the name of a w or k request is evaluated with the name and the value
 ; in view.
ev(%oskE) ; value of expression %oskE
 n %oskV x "k %oskE,%oskK,%oskN,%oskIO s %oskV=("_%oskE_")" q %oskV
 ;
ex(%oskE) ; execute command line %oskE
 x "k %oskE,%oskK,%oskN,%oskV,%oskIO "_%oskE q
 ;
sv(%oskE,%oskV) ; set the variable named %oskE (local or global, with subscripts) to %oskV
 k %oskK,%oskN,%oskIO s @%oskE=%oskV q
 ;
kv(%oskE) ; kill the variable named %oskE
 k %oskK,%oskN,%oskV,%oskIO,@%oskE q
