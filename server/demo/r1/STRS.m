STRS ; Strings with quotes, pieces and control characters
 q
QUOTE(s) ; s as an M string literal
 q """"_$$DOUBLE(s)_""""
 ;
DOUBLE(s) ; s with every quote doubled
 n r,i s r=""
 f i=1:1:$l(s) s r=r_$e(s,i)_$s($e(s,i)="""":"""",1:"")
 q r
 ;
SAMPLE ; a few literals
 s a="He said ""hello"""
 s b="semicolon ; inside a string"
 s c="tab"_$c(9)_"separated"
 s d=$p("one^two^three","^",2)
 q
