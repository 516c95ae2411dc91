ZZLAST ; Sorts last among the sample routines
 q
