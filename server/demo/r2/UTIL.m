UTIL ; General utilities
 q
UP(s) q $tr(s,"abcdefghijklmnopqrstuvwxyz","ABCDEFGHIJKLMNOPQRSTUVWXYZ")
 ;
LOW(s) q $tr(s,"ABCDEFGHIJKLMNOPQRSTUVWXYZ","abcdefghijklmnopqrstuvwxyz")
 ;
TRIM(s) ; s without leading and trailing blanks
 n i,j
 f i=1:1:$l(s)+1 q:$e(s,i)'=" "
 f j=$l(s):-1:0 q:$e(s,j)'=" "
 q $e(s,i,j)
