DATES ; Date helpers over $H
 q
TODAY() q +$h
 ;
DOW(h) ; day of week name for $H day h
 q $p("Thursday,Friday,Saturday,Sunday,Monday,Tuesday,Wednesday",",",h#7+1)
