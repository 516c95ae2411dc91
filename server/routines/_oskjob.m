%oskjob ; Oskel: the M locks and the GT.M jobs of the server's environment
 ; Every entry runs its shell command through pipe^%srv and sends what it
 ; prints as value chunks; the client reads the lines. A process id reaches
 ; the shell only as digits, a lock reference and every path only quoted by
 ; $$sq^%srv (one shell word, never shell text). The tools of GT.M are taken
 ; from the job's own $gtm_dist. A first line "-OSK-" + word reports what
 ; kept an entry from its work: NO-TOOL (the tool is not at $gtm_dist, the
 ; path follows), GONE (no such process), NOT-GTM (the process is no mumps),
 ; OWN (the session's own job), DENIED (the system refused to show the
 ; process), INTRPT (mupip intrpt failed, its message follows), TIMEOUT (no
 ; dump within the deadline).
 q
 ;
locks ; d locks^%oskjob: every lock of the global directory's regions, as lke shows them with their waiters
 d pipe^%srv($$tool("lke")_"show -all -wait")
 q
 ;
clear(ref) ; d clear^%oskjob(ref): lke's clear of the one lock ref (its exact name, no descendants)
 ; ref is a lock reference as lke shows it; control characters are refused.
 i ref=""!(ref?.E1C.E)!($zl(ref)>4000) s $ec=",U-OSK-BAD-LOCK-REFERENCE,"
 d pipe^%srv($$tool("lke")_"clear -exact -nointeractive -lock="_$$sq^%srv(ref))
 q
 ;
jobs ; d jobs^%oskjob: the mumps processes the serving user may see (ended ones not yet reaped left out)
 ; First the line "S" TAB $JOB TAB its parent, then one line a process:
 ; pid TAB parent TAB user TAB start time TAB CPU time TAB E TAB command line,
 ; where E is 1 when the process has a database file of the global
 ; directory open, 0 when not, ? when the system does not show its files.
 n r,f,g s g=""
 s r=$v("GVFIRST") f  q:r=""  s f=$v("GVFILE",r) s:f'="" g=g_" -e "_$$sq^%srv(" -> "_f) s r=$v("GVNEXT",r)
 d pipe^%srv("j="_$j_"; read -r l </proc/$j/stat; l=${l##*) }; set -- $l; printf 'S\t%s\t%s\n' $j $2; LC_ALL=C ps -C mumps -o pid=,ppid=,stat=,user:64=,lstart=,time=,args= 2>/dev/null | while read -r p pp s u d1 d2 d3 d4 d5 t a; do case $s in Z*) continue ;; esac; e='?'; if x=$(ls -l /proc/$p/fd 2>/dev/null); then e=0; "_$s(g="":"false",1:"printf '%s\n' ""$x"" | grep -qF"_g)_" && e=1; fi; printf '%s\t%s\t%s\t%s %s %s %s %s\t%s\t%s\t%s\n' $p $pp ""$u"" $d1 $d2 $d3 $d4 $d5 $t ""$e"" ""$a""; done")
 q
 ;
snap(pid,secs) ; d snap^%oskjob(pid,secs): make job pid dump its state and send the dump
 ; mupip intrpt makes the job run its $ZINTERRUPT, by default
 ; IF $ZJOBEXAM(), which writes ZSHOW "*" into GTM_JOBEXAM.ZSHOW_DMP_<pid>_<n>
 ; in the job's current directory and lets the job go on. Taken is only a
 ; file of that name made after the request, once the job has closed it,
 ; within secs seconds; the file is removed after it is read (also one that
 ; comes too late for the reader but before the deadline). Sent: the line
 ; "-OSK-DUMP-" TAB the file's path TAB its size, then the file; of a file
 ; over 900000 bytes only its first 600000 and its last 300000 bytes (where
 ; the locks, devices and the stack are), with the line "-OSK-CUT-" between.
 s pid=$$pid(pid),secs=+secs s:secs<1 secs=1 s:secs>120 secs=120
 d pipe^%srv($$check(pid)_"d=$(readlink /proc/"_pid_"/cwd 2>/dev/null) || { echo -OSK-DENIED-; exit 0; }; m=$(mktemp -d) || exit 1; trap 'rm -rf -- ""$m""' EXIT; touch -- ""$m/t""; sleep 0.02; o=$("_$$tool("mupip")_"intrpt "_pid_" 2>&1); case ""$o"" in *'INTRPT issued'*) ;; *) echo -OSK-INTRPT-; printf '%s\n' ""$o""; exit 0 ;; esac; n=$(("_secs_"*20)); while [ $n -gt 0 ]; do f=$(find ""$d"" -maxdepth 1 -type f -name 'GTM_JOBEXAM.ZSHOW_DMP_"_pid_"_*' -newer ""$m/t"" 2>/dev/null | head -n 1); if [ -n ""$f"" ] && ! ls -l /proc/"_pid_"/fd 2>/dev/null | grep -qF -- ""${f##*/}""; then printf '%s\t%s\t%s\n' -OSK-DUMP- ""$f"" ""$(wc -c <""$f"")""; if [ $(wc -c <""$f"") -gt 900000 ]; then head -c 600000 -- ""$f""; printf '\n-OSK-CUT-\n'; tail -c 300000 -- ""$f""; else cat -- ""$f""; fi; rm -f -- ""$f""; exit 0; fi; sleep 0.05; n=$((n-1)); done; find ""$d"" -maxdepth 1 -type f -name 'GTM_JOBEXAM.ZSHOW_DMP_"_pid_"_*' -newer ""$m/t"" -exec rm -f -- {} + 2>/dev/null; echo -OSK-TIMEOUT-")
 q
 ;
stop(pid) ; d stop^%oskjob(pid): end job pid as mupip stop does, then wait up to 10 seconds for it to go
 ; Never this job itself. Sends mupip's message, then "-OSK-STOPPED-" or
 ; "-OSK-RUNNING-".
 s pid=$$pid(pid)
 i pid=$j d wo^%srv("-OSK-OWN-"_$c(10)) q
 d pipe^%srv($$check(pid)_$$tool("mupip")_"stop "_pid_" 2>&1; n=100; while [ $n -gt 0 ]; do s=; { read -r l </proc/"_pid_"/stat; } 2>/dev/null && { l=${l##*) }; s=${l%% *}; }; [ -z ""$s"" ] || [ ""$s"" = Z ] && { echo -OSK-STOPPED-; exit 0; }; sleep 0.1; n=$((n-1)); done; echo -OSK-RUNNING-")
 q
 ;
pid(pid) ; $$pid^%oskjob(pid): pid when it is a process id (digits only), else an error
 i pid'?1.10N!(+pid<1) s $ec=",U-OSK-BAD-PROCESS-ID,"
 q +pid
 ;
check(pid) ; $$check^%oskjob(pid): shell text that ends the command with GONE or NOT-GTM unless pid is a live mumps process
 q "{ read -r l </proc/"_pid_"/stat; } 2>/dev/null || { echo -OSK-GONE-; exit 0; }; l=${l##*) }; [ ""${l%% *}"" != Z ] || { echo -OSK-GONE-; exit 0; }; [ ""$(cat /proc/"_pid_"/comm 2>/dev/null)"" = mumps ] || { echo -OSK-NOT-GTM-; exit 0; }; "
 ;
tool(name) ; $$tool^%oskjob(name): shell text that runs GT.M's tool name, or ends the command with NO-TOOL
 n p s p=$$sq^%srv($ztrnlnm("gtm_dist")_"/"_name)
 q "[ -x "_p_" ] || { printf '%s %s\n' -OSK-NO-TOOL- "_p_"; exit 0; }; "_p_" "
