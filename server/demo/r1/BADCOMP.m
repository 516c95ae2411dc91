BADCOMP ; A routine that does not compile
 s x=(1+2
 w "unreachable",!
 q
