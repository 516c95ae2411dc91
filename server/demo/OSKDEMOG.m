OSKDEMOG ; Sample globals of the demo environment (run once by demo-setup)
 ; Sets only what is missing, so edits made in a demo environment survive.
 i $d(^DEMO)!$d(^X)!$d(^SIB) q
 n i,long
 ; ^X("a") has children and no data of its own
 s ^X("a",1)="one",^X("a",2)="two",^X("a","b")="bee"
 s ^X("a","b","deep")="three levels down"
 s ^X(1)="first",^X(2)="second",^X(2,"x")="two x",^X(10)="ten"
 s ^X("z")="last"
 ; nested levels, string and numeric subscripts
 s ^DEMO="Demo data"
 s ^DEMO("people",1,"name")="Smith, John",^DEMO("people",1,"born")="1970-01-31"
 s ^DEMO("people",2,"name")="Doe, Jane",^DEMO("people",2,"born")="1985-06-15"
 s ^DEMO("people",3,"name")="O'Brien, Pat"
 s ^DEMO(-3)="negative",^DEMO(1.5)="fraction",^DEMO(10)="number ten",^DEMO("10a")="string 10a"
 ; a subscript with a quote, a value with quotes
 s ^DEMO("quo""te")="subscript with a quote"
 s ^DEMO("said")="He said ""hi"""
 ; a value and a subscript with control characters
 s ^DEMO("ctl")="tab"_$c(9)_"bell"_$c(7)_"cr"_$c(13)_"lf"_$c(10)_"end"
 s ^DEMO("c"_$c(1)_"d")="subscript with $C(1)"
 ; a value longer than 1,000 bytes
 s long="" f i=1:1:150 s long=long_$e(1000+i,2,4)_"-ABCDEF,"
 s ^DEMO("long")=long
 ; 100 siblings under one node
 f i=1:1:100 s ^SIB("items",i)="item "_i
 s ^SIB="100 items"
 q
