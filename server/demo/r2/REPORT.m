REPORT ; A small report over ^DEMO("people")
 n id,name
 w "People",!,"------",!
 s id="" f  s id=$o(^DEMO("people",id)) q:id=""  d
 . s name=$g(^DEMO("people",id,"name"))
 . w $j(id,3),"  ",name,!
 q
