; Continuous conversions (ADM) on channel 5.
	.area CODE (ABS)
	.org 0
	mov ADCON0,#0x0D
	mov DAPR,#0x00
	sjmp .
