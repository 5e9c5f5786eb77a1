; INT0 handler counts its entries in R7 and shows the count on P1. The byte at 0x0040 selects the
; trigger: 0 low level, 1 falling edge (the test patches it).
	.area CODE (ABS)
	.org 0
	ljmp main
	.org 0x03
	inc r7
	mov P1,r7
	reti
	.org 0x40
mode:	.db 0
	.org 0x50
main:	mov dptr,#mode
	clr a
	movc a,@a+dptr
	jz level
	setb IT0
level:	mov IEN0,#0x81
loop:	sjmp loop
