HELLO ; The smallest routine
 w "Hello, world!",!
 q
