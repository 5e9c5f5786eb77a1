; One conversion on channel 2, re-pointed to channel 3 while it runs; P1 = 1 marks the cycle before
; the DAPR write. When BSY drops, P1 = ADDAT and P2 = IRCON.
	.area CODE (ABS)
	.org 0
	mov ADCON0,#0x02
	mov P1,#0x01
	mov DAPR,#0x00
	mov ADCON0,#0x03
	nop			; nine 1-cycle steps, so the conversion ends at the end of an instruction
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
wait:	jb BSY,wait
	mov P1,ADDAT
	mov P2,IRCON
	sjmp .
