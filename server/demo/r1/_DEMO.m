%DEMO ; A percent routine: stored as _DEMO.m
 q
VERSION() q "1.0"
 ;
NOW() ; date and time as text
 q $zd($h,"YEAR-MM-DD 24:60:SS")
