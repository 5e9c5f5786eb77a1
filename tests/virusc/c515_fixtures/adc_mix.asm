; A/D conversions on every channel, polled through BSY and taken by the A/D interrupt, then continuous
; conversions with ADCON0 rewritten while they run and ended by clearing ADM. Runs for ever.
	.area CODE (ABS)
	.org 0
	ljmp main
	.org 0x43
	ljmp adisr
	.org 0x100
main:	mov SP,#0x60
	mov IEN1,#0x01
	mov IEN0,#0x80
	mov r6,#0
loop:	mov a,r6
	anl a,#7
	mov ADCON0,a
	mov DAPR,#0
w:	jb BSY,w
	mov P1,ADDAT
	inc r6
	mov a,r6
	anl a,#0x0F
	jnz loop
	mov ADCON0,#0x0D
	mov DAPR,#0
	mov r7,#40
c:	mov P2,ADDAT
	mov ADCON0,#0x0B
	mov a,ADCON0
	djnz r7,c
	anl ADCON0,#0xF7
w2:	jb BSY,w2
	mov P2,ADCON0
	sjmp loop

adisr:	push ACC
	mov a,ADDAT
	mov P3,a
	anl IRCON,#0xFE
	pop ACC
	reti
