GLB ; Walking globals
 q
COUNT(gl) ; number of nodes under global reference gl
 n q,n s n=0,q=gl
 f  s q=$q(@q) q:q=""  q:$na(@q,$ql(gl))'=$na(@gl)  s n=n+1
 q n
 ;
SHOW(gl) ; write every node under gl
 n q s q=gl
 f  s q=$q(@q) q:q=""  w q,"=",@q,!
 q
