%srv ; Oskel server helpers called from the tools' M texts
 q
 ;
pat(mask) ; $$pat^%srv(mask): M pattern for a routine mask
 ; "*" stands for any run of characters, "?" for one character, all else for
 ; itself: name?@$$pat^%srv(mask) holds exactly for the names mask matches.
 ; A*: 1"A".E   A?C: 1"A"1E1"C"   *: .E   (quotes in the mask are doubled)
 n p,l,i,c
 s p="",l=""
 f i=1:1:$l(mask) s c=$e(mask,i) d
 . i c'="*",c'="?" s l=l_$s(c="""":"""""",1:c) q
 . s:l'="" p=p_"1"""_l_"""",l=""
 . s p=p_$s(c="*":".E",1:"1E")
 s:l'="" p=p_"1"""_l_""""
 q p
 ;
wo(x) ; d wo^%srv(x): send x to the client as one value chunk of the running request
 ; Written to the connection whatever the current device is; $IO is restored.
 ; A value longer than 32000 bytes goes as several chunks (the client's
 ; receive buffer holds one chunk).
 n io,i s io=$io u $p
 i $zl(x)'>32000 w ("<GO ON>:"_$zl(x)_$c(0)_x)
 e  f i=1:32000:$zl(x) w ("<GO ON>:"_$zl($ze(x,i,i+31999))_$c(0)_$ze(x,i,i+31999))
 u io
 q
 ;
cb(cmd) ; $$cb^%srv(cmd): ask the client for a value; returns its answer
 ; Sends "<CALLBACK>:n" NUL cmd; the client answers with a "c" packet.
 n io,a s io=$io u $p
 w ("<CALLBACK>:"_$zl(cmd)_$c(0)_cmd)
 s a=$$cbans^%osksrv
 u io
 q a
 ;
sh(cmd,end) ; $$sh^%srv(cmd,end): the output lines of shell command cmd, joined by LF
 ; cmd (one line) runs in a shell that the job keeps open as the PIPE device
 ; "oskshell" from its first call on, so a call costs the command's own
 ; processes, not a copy of the M process as ZSYSTEM does. cmd must print the
 ; line end last; the lines before it are returned. A shell that has gone,
 ; or that does not answer within 60 seconds, is closed and the call fails
 ; (the next call starts a new shell).
 n io,p,x,r,d,i,o,$et s io=$io,p="oskshell",r="",o=0,$et="c p u io"
 zshow "D":d f i=1:1 q:'$d(d("D",i))  s:$p(d("D",i)," ")=p o=1
 o:'o p:(command="/bin/sh -s":ichset="M":ochset="M":nowrap)::"PIPE"
 u p w cmd,!
 f  r x:60 s:'$t!$zeof $ec=",U-OSK-SHELL-DID-NOT-ANSWER," q:x=end  s r=r_$s(r="":"",1:$c(10))_x
 u io
 q r
 ;
rd(f,stat,end) ; d rd^%srv(file,statcmd,end): send a file's stamp line and bytes as value chunks
 ; The first chunk is "T" and the file's time and size as `stat -L -c '%y %s'`
 ; prints them (empty when the file is missing), taken before the file is
 ; read ($$fs, with statcmd and end for a job without the call-out). Then the
 ; file's bytes follow in chunks of at most 32000, read as fixed-length
 ; records so that no byte (NUL, CR, LF or any other) is taken for a line end
 ; or changed.
 n io,t,x,$et s io=$io,$et="c f u io"
 s t=$$fs(f,stat,end,1)
 d wo("T"_t) q:t=""
 o f:(readonly:fixed:recordsize=32000:ichset="M") u f
 f  r x q:$zeof  d wo(x)
 c f u io
 q
 ;
fs(f,stat,end,size) ; $$fs^%srv(file,statcmd,end,size): what `stat -L -c '%y'` prints for file
 ; ('%y %s' when size is 1), without the line end; empty for a missing file.
 ; The call-out oskstat.stat (oskserver's GTMXC_oskstat) answers without a
 ; process; a job without it runs statcmd ($$sh, ended by the line end end),
 ; which must print the same, and takes its first line. oskxc remembers for
 ; the job whether the call-out works (1) or not (0). No file name holds a
 ; NUL (the library would see the name up to it): such a name is missing.
 n t s t=""
 q:f[$c(0) ""
 s:'$d(oskxc) oskxc=$ztrnlnm("GTMXC_oskstat")'=""
 i oskxc d xs(f,size,.t) q:oskxc t
 q $p($$sh(stat,end),$c(10))
 ;
xs(f,size,t) ; d xs^%srv(file,size,.text): text from the call-out oskstat.stat
 ; An error of the call-out (no table, no library) sets oskxc to 0 instead.
 n $et s $et="s oskxc=0,$ec="""""
 d &oskstat.stat(f,size,.t)
 q
 ;
mv(t,f,out) ; d mv^%srv(temp,file,.out): put temp in place of file by the call-out oskstat.put
 ; out is what the safe write's shell steps report: "OSKMV 0", a line end
 ; and the file's new time as $$fs^%srv gives it; or the reason, a line end
 ; and "OSKMV 1". It is "" when nothing was done: the job has no such
 ; call-out (oskxp remembers that for the job, as oskxc for oskstat.stat),
 ; or the call-out leaves file to the shell steps (a symbolic link, no
 ; regular file).
 n r s out="",r=""
 q:(f[$c(0))!(t[$c(0))
 s:'$d(oskxp) oskxp=$ztrnlnm("GTMXC_oskstat")'=""
 q:'oskxp
 d xp(t,f,.r)
 q:'oskxp!(r="")
 s out=$s($ze(r)="0":"OSKMV 0"_$c(10)_$ze(r,3,$zl(r)),1:$ze(r,3,$zl(r))_$c(10)_"OSKMV 1")
 q
 ;
xp(t,f,r) ; d xp^%srv(temp,file,.text): text from the call-out oskstat.put
 ; An error of the call-out (no table, no library, a table without put)
 ; sets oskxp to 0 instead.
 n $et s $et="s oskxp=0,$ec="""""
 d &oskstat.put(t,f,.r)
 q
 ;
sq(x) ; $$sq^%srv(x): x single-quoted for the POSIX shell ('a'\''b')
 n q,i s q=""
 f i=1:1:$l(x,"'") s q=q_$s(i>1:"'\''",1:"")_$p(x,"'",i)
 q "'"_q_"'"
 ;
pipef(cmd) ; d pipef^%srv(cmd): pipe^%srv in a shell started for this command alone
 ; The shell reads cmd from its standard input (a PIPE's command is limited
 ; to 255 bytes); the output is read in fixed-length records of at most 32000
 ; bytes, so it reaches the client byte for byte. The PIPE device gives the
 ; shell's standard error the same pipe: messages are part of the output.
 n io,p,x,$et s io=$io,p="oskpipe",$et="c p u io"
 o p:(command="/bin/sh -s":fixed:recordsize=32000:ichset="M":ochset="M")::"PIPE" u p
 w cmd,! w /eof
 f  r x q:$zeof  d wo(x)
 c p u io
 q
 ;
pipe(cmd) ; d pipe^%srv(cmd): run shell command cmd and send its output as value chunks
 ; cmd runs in the job's own shell ($$sh: no copy of the M process per
 ; command), in a subshell in the job's current directory ($ZDIRECTORY), with
 ; no standard input. Its standard output and error (together, as pipef^%srv
 ; sends them) go to a file in a directory only that shell uses (made by
 ; mktemp -d on its first call, removed when the shell ends, on a stop signal
 ; too), and the shell appends the line "-OSK-COMPLETE-" after them: only when
 ; that append works (the disk did not fill up on the way) is the file read,
 ; in fixed-length records of at most 32000 bytes so that the output reaches
 ; the client byte for byte, sent without that line, and deleted. Otherwise,
 ; or when the directory cannot be made, or its path holds a "$" (which OPEN
 ; would expand), cmd runs again as pipef^%srv runs it, which needs no file.
 n io,f,m,p,x,$et s io=$io,f="",m="-OSK-COMPLETE-"_$c(10),$et="c:f'="""" f u io"
 s f=$$sh("if [ -n ""$oskdir"" ] || { oskdir=$(mktemp -d 2>/dev/null) && trap 'rm -rf -- ""$oskdir""' EXIT && trap 'rm -rf -- ""$oskdir""; exit 1' HUP INT TERM; }; then ( cd -- "_$$sq($zd)_" && { "_cmd_$c(10)_"} ) </dev/null 2>/dev/null >""$oskdir/out"" 2>&1; echo -OSK-COMPLETE- 2>/dev/null >>""$oskdir/out"" && echo ""$oskdir/out"" || rm -f -- ""$oskdir/out"" 2>/dev/null; fi; echo -OSK-END-","-OSK-END-")
 i f=""!(f["$") d pipef(cmd) q
 o f:(readonly:fixed:recordsize=32000:ichset="M") u f
 s p="" f  r x q:$zeof  s p=p_x i $zl(p)>(32000+$zl(m)) d wo($ze(p,1,32000)) s p=$ze(p,32001,$zl(p))
 s p=$ze(p,1,$zl(p)-$zl(m)) d:p'="" wo(p)
 c f:delete u io
 q
