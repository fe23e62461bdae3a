*VOSK_PARTICLE_SYSTEM_FILE_FORMAT
*Version:50

*SystemLifeTime:-1000
*ParticleLifeTime: 1.25
*ParticleLifeTimeVariaty: 0.25
*ParticlePerGen:12
*ParticlePerGenVar:3
*BirthInterval: 0.10
*BirthIntervalVariaty: 0.02
*Alpha:200.00
*EndAlpha:10.00
*Speed: 4.50
*SpeedVariaty: 0.50
comment line: *Speed:99
*Gravity: 0.00,-9.80, 1.00
*ImagePath:C:\images
*TextureName:flare.png
*SartRGB:255.00,128.00,0.000000, 0.50
*EndRGB:10.00,20.00,30.00, 1.00
*Emitter Size X: 1.00
*Emitter Size Y: 2.00
*Emitter Size Z: 3.00
*Initial Direction X: 0.10
*Initial Direction Y: 0.90
*Initial Direction Z: 0.20
*Initial Direction X Bias: 0.30
*Initial Direction Y Bias: 0.40
*Initial Direction Z Bias: 0.50
*Start Size X: 1.00
*Start Size Y: 2.00
*Start Size X Bias: 0.10
*Start Size Y Bias: 0.20
*End Size X: 3.00
*End Size Y: 4.00
*End Size X Bias: 0.30
*End Size Y Bias: 0.40
*Render Emitter:1
*AutoRotate Emitter:1
*AutoRotate X: 5.00
*AutoRotate Y: 6.00
*AutoRotate Z: 7.00
*Alpha Blending:2
*Source blend function:1
*Destination blend function:1
*Emitter Position X Y Z: 1.00, 2.00, 3.00
*Emitter Right: 1.00, 0.00, 0.00
*Emitter Up: 0.00, 1.00, 0.00
*Emitter At: 0.00, 0.00, 1.00
*Camera Position X Y Z: 9.00, 9.00, 9.00
*Particle Rotate:1
*Particle Rotate Radius:90
*emitter life time: 5.00
