LOOPS ; Loop forms and postconditionals
 n i,j,x
 f i=1:1:3 f j=1:1:3 s x(i,j)=i*j
 s i="" f  s i=$o(x(i)) q:i=""  d
 . s j="" f  s j=$o(x(i,j)) q:j=""  w:x(i,j)>4 i,"*",j,"=",x(i,j),!
 q
 ;
WHILE(n) ; count down
 f  q:n'>0  s n=n-1
 q n
