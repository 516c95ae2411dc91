CALC ; Arithmetic helpers called with $$
 q
ADD(a,b) q a+b
 ;
MUL(a,b) q a*b
 ;
AVG(list) ; average of a comma list, using ^DEMO
 n n s n=$l(list,",")
 q:'n 0
 q $$TOTAL^DEMO(list)/n
 ;
POW(x,n) ; x to the power n by repeated multiplication
 n r,i s r=1
 f i=1:1:n s r=$$MUL(r,x)
 q r
