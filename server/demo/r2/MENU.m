MENU ; Option table in $TEXT lines
 n i,t
 f i=1:1 s t=$p($t(OPT+i),";;",2) q:t=""  w i,". ",$p(t,"^"),!
 q
OPT ;
 ;;List people^REPORT
 ;;Say hello^HELLO
 ;;Run demo^DEMO
