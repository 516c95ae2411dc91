DEMO ; Demonstration routine: labels, dot levels, comments
 ; Run: d ^DEMO
 n i,sum
 s sum=0
 f i=1:1:10 d
 . i i#2=0 d  q
 . . s sum=sum+i ; even numbers
 . w:i=5 "halfway",!
 w "Sum of even numbers: ",sum,!
 q
 ;
TOTAL(list) ; total of a comma list of numbers
 n i,t s t=0
 f i=1:1:$l(list,",") s t=t+$p(list,",",i)
 q t
 ;
SQUARE(n) q n*n
