*ParticleLifeTime:0.1
*ParticlePerGen:2
*BirthInterval:0.05
*Speed:1
*Emitter Life Time:0.2
