// block map, vehicle, sensors, drawing
